// The application's error display: where failures of background threads end up (a worker that
// cannot go on hands its exception here). The program shows them in its error box; zubctl
// prints them; tests install their own handler.
//
// Threads: ShowApplicationError may be called from any thread; the handler runs on the main
// thread (posted through the dispatcher).
#pragma once

#include <exception>
#include <functional>
#include <string>

using ApplicationErrorHandler = std::function<void(const std::string& message)>;

// Replaces the handler; an empty one restores the default (a line on stderr).
void SetApplicationErrorHandler(ApplicationErrorHandler handler);
// Hands `error` to the handler on the main thread.
void ShowApplicationError(std::exception_ptr error);

// A modal message box (caption, text); the program shows a dialog, elsewhere a line on stderr.
// Main thread.
using MessageBoxHandler = std::function<void(const std::string& caption, const std::string& text)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
void ShowMessageBox(const std::string& caption, const std::string& text);
