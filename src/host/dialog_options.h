#pragma once
// What the page asks of a file dialog: {options: {title, defaultPath, multiple, directory,
// filters: [{name, extensions: [...]}]}}. Every field may be absent or null; one of the wrong kind
// is refused with its name, so the page learns which of its options was wrong.
#include <string>
#include <vector>

#include "common/result.h"
#include "lib/args.h"

namespace host {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct DialogOptions {
  std::string title;
  std::string default_path;
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
};

// "invalid args `options` for command `{command}`: field `{path}`: {cause}" for a field of the
// wrong kind, `{path}` as in filters[0].name.
common::Result<DialogOptions> read_dialog_options(lib::Args& args);

}  // namespace host
