// ShowMessageBox: a message for the user outside any window's own handling (a component that
// refuses a setting). The application binds it to a modal box; until then, and in command-line
// tools, the message goes to standard error.
//
// Threads: ShowMessageBox may be called from the main thread only; SetMessageBoxHandler at start.
#pragma once

#include <functional>
#include <string>

using MessageBoxHandler = std::function<void(const std::string& caption, const std::string& text)>;

void ShowMessageBox(const std::string& caption, const std::string& text);
// Replaces the handler; answers the previous one (tests restore it).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
