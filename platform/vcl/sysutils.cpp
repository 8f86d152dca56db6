/*
 * Formats message text and turns a caught exception into the words shown for it.
 */
#include "platform/vcl/sysutils.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace vcl {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // This pass only measures. It uses up its va_list, so the writing pass needs the other one.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::string ExceptionMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, which would otherwise answer with the library's own what().
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

std::string WithFullStop(std::string message) {
  // "Done" gains a stop, "Done!" does not; the cast makes non-ASCII bytes sort high.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

}  // namespace vcl
