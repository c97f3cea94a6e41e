#include "driver/run_log.h"

#include <cstdio>
#include <new>

namespace mkdeck {
namespace {

void emit(const std::string& log_name, std::string_view text, const char* mode) {
  if (log_name.size() >= 2) {
    std::FILE* f = std::fopen(log_name.c_str(), mode);
    if (f == nullptr) return;  // dropped without a report; the run goes on
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
    std::fclose(f);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

namespace RunLog {

void start(const std::string& log_name, std::string_view text) { emit(log_name, text, "w"); }
void write(const std::string& log_name, std::string_view text) { emit(log_name, text, "a"); }

}  // namespace RunLog

std::string compose(std::string_view message_template, std::string_view value) {
  std::string out;
  try {
    size_t at = message_template.find('%');
    if (at == std::string_view::npos || at + 1 >= message_template.size()) {
      return std::string(message_template);
    }
    out.reserve(message_template.size() + value.size());
    out.append(message_template.substr(0, at));
    out.append(value);
    out.append(message_template.substr(at + 2));
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

}  // namespace mkdeck
