#pragma once
// The chapter list as the text video sites accept in a description.
#include "analysis/Smart.h"
#include "project/Edit.h"

namespace sk::Smart {

// One line per chapter, "m:ss Title" (or "h:mm:ss Title"), at the chapter's programme time plus
// `offset`; a leading "0:00 Intro" line when `offset` is over half a second. Lines are joined by
// line feeds without one at the end; no chapters give the empty string.
QString youtube(const QList<Chapter>& chapters, const Edit& edit, double offset);

} // namespace sk::Smart
