#include "arch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "util.h"

namespace orvex::arch {

std::string to_native_path(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string native_view_command(const std::string& command) {
  if (command.size() >= 4 && iequals(std::string_view(command).substr(0, 4), "VIEW"))
    return "xdg-open" + command.substr(4);
  return command;
}

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals component after upcase, if any.
std::optional<std::string> find_entry_ignoring_case(const std::string& dir,
                                                    const std::string& component) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::string wanted = upcase(component);
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (upcase(e->d_name) == wanted) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string resolve_path(const std::string& path) {
  std::string native = to_native_path(path);
  if (native.empty() || exists(native)) return native;
  std::string resolved;
  size_t pos = 0;
  if (native[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  bool missing = false;  // below a missing component nothing can be matched
  while (pos <= native.size()) {
    size_t next = native.find('/', pos);
    if (next == std::string::npos) next = native.size();
    std::string component = native.substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    std::string dir = resolved.empty() ? "." : resolved;
    std::string candidate =
        resolved.empty() ? component
                         : (resolved.back() == '/' ? resolved + component : resolved + "/" + component);
    if (!missing && component != "." && component != ".." && !exists(candidate)) {
      if (auto entry = find_entry_ignoring_case(dir, component)) {
        candidate = resolved.empty() ? *entry
                                     : (resolved.back() == '/' ? resolved + *entry
                                                               : resolved + "/" + *entry);
      } else {
        missing = true;
      }
    }
    resolved = candidate;
  }
  if (!native.empty() && native.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

std::vector<std::string> registry_game_paths() {
  return {".", ".", ".", ".", ".", "C:\\Program Files\\Black Isle\\BGII - SoA\\"};
}

}  // namespace orvex::arch
