#pragma once
// The transcript library: one include for modules that use it.
#include "history/db.h"
#include "history/imports.h"
#include "history/library_files.h"
#include "history/lookups.h"
#include "history/quarantine.h"
#include "history/records.h"
#include "history/search.h"
#include "history/segment_edits.h"
#include "history/speakers.h"
#include "history/transcripts.h"
