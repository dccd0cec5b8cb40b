#include "tools/tsq/create.h"

#include <fstream>
#include <sstream>

#include "tools/tsq/definition.h"
#include "tools/tsq/file_update.h"

namespace tsq {

int createCommand(const std::string& out, const std::string& definitionPath, bool force, Console& console) {
  // Refused before anything is read: the definition's own errors would
  // hide why.
  if (sameFile(out, definitionPath)) return fail(console, out, "is the definition itself; it is never written");
  std::ifstream in(definitionPath, std::ios::binary);
  if (!in) return fail(console, definitionPath, "cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  Json definition;
  DatabaseImage image;
  std::string error;
  if (!definitionFromText(text.str(), definition, error) || !imageFromDefinition(definition, image, error))
    return fail(console, definitionPath, error);
  // Written beside and renamed into place: a failure never leaves half a
  // file, and never loses the one --force would have replaced.
  bool exists = false;
  bool inUse = false;
  ErrorCode code = writeNewFile(out, encodeDatabase(image), force, exists, inUse);
  if (exists && !force) return fail(console, out, "exists already (--force replaces it)");
  if (code != err::ok) return fail(console, out, openFailure(code, inUse));
  return exitDone;
}

}  // namespace tsq
