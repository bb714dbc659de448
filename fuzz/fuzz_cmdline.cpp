// libFuzzer target for the command line: the input, cut at newlines, is the
// argument list given to quon (without an -o, which would create files).
// Every value must be read or refused with its message; a crash, a
// sanitizer report or a hang is a finding.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "core/params.h"
#include "app/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  std::vector<std::string> pieces(1, "quon");
  std::string piece;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || bytes[i] == '\n') {
      // Compared as quon compares them, up to a zero byte: "-o\0x" is -o too.
      if (strcmp(piece.c_str(), "-o") == 0 || strcmp(piece.c_str(), "--output") == 0) return 0;
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += static_cast<char>(bytes[i]);
    }
  }
  std::vector<char *> argv;
  for (std::string &p : pieces) argv.push_back(p.data());
  argv.push_back(nullptr);

  ResetParameters();
  StoreDefaultMotifs();
  if (!gp.gp_subst_matrix) gp.gp_subst_matrix = int_directtable(32, 32);
  ComputeSubstitutionMatrix();
  gv.gv_nbfiles = 0;
  ForgetNamedFiles();
  try {
    ReadCommandLine(static_cast<int>(pieces.size()), argv.data());
  } catch (const QuonExit &) {
  }
  return 0;
}
