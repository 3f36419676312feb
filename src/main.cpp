#include <string>

#include "util.h"

int main(int argc, char** argv) {
  std::string prog = argc > 0 ? argv[0] : "(?)";
  orvex::log_and_print("[%s] Orvex version %s\n", prog.c_str(), orvex::version_string);
  return 0;
}
