/*
 * Keeps two replaceable handlers, one for application errors and one for message boxes, each in a
 * function-local static with its own mutex. An error becomes text on the calling thread and is
 * posted to the main loop, which looks the handler up when the message runs; a message box calls
 * its handler directly on the caller's thread. Both copy the handler under the lock and call it
 * after release, so a handler may install another without deadlock.
 */
#include "platform/app_error.h"

#include <iostream>
#include <mutex>
#include <stdexcept>

#include "platform/dispatcher.h"

namespace {

struct ErrorDisplay {
  std::mutex mutex;
  ApplicationErrorHandler handler;
};

ErrorDisplay& Display() {
  static ErrorDisplay display;
  return display;
}

std::string MessageOf(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  // Reached for a null pointer and for a thrown object that does not derive from std::exception.
  return "Unknown error";
}

}  // namespace

void SetApplicationErrorHandler(ApplicationErrorHandler handler) {
  std::lock_guard lock(Display().mutex);
  Display().handler = std::move(handler);
}

void ShowApplicationError(std::exception_ptr error) {
  std::string message = MessageOf(error);
  mainloop::Post([message = std::move(message)] {
    ApplicationErrorHandler handler;
    {
      std::lock_guard lock(Display().mutex);
      handler = Display().handler;
    }
    if (handler) {
      handler(message);
    } else {
      std::cerr << "zub: " << message << "\n";
    }
  });
}

namespace {
struct MessageBoxes {
  std::mutex mutex;
  MessageBoxHandler handler;
};
MessageBoxes& Boxes() {
  static MessageBoxes boxes;
  return boxes;
}
}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(Boxes().mutex);
  Boxes().handler = std::move(handler);
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(Boxes().mutex);
    handler = Boxes().handler;
  }
  if (handler) {
    handler(caption, text);
  } else {
    std::cerr << caption << ": " << text << "\n";
  }
}
