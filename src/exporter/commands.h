#pragma once
#include "lib/dispatcher.h"

namespace exporter {

// export_txt, export_md, export_pdf, export_srt, export_vtt, export_murmz and import_murmz. All
// asynchronous: hashing a large video, writing a bundle or setting a long PDF takes seconds, and the
// window must stay responsive meanwhile.
void register_commands(lib::CommandTable& table);

}  // namespace exporter
