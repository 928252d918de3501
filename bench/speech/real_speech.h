#pragma once
#include "../support/BenchUtil.h"
#include "spoken.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace sk::bench {

using test::editDistance;

// Transcribes real read speech in a two-person session with bleed `bleedDb` and prints the
// reader's word error rate beside that of the same clips alone. Skips (returns 0) when Debian's
// pocketsphinx-testdata is not installed.
int realSpeech(double otherSeconds = 25.0, double bleedDb = -20.0);

// Real speech in the cases a podcast meets (noise, a quiet lead-in, two-person sessions ending
// in room tone) beside plain pocketsphinx on the same audio; see real_cases.cpp.
int realCases();

// Reads raw 16-bit little-endian mono samples (the test data's .raw files) as floats; empty when
// the file cannot be read.
std::vector<float> readRaw(const QString& path);

// Writes 16 kHz mono samples as a 16-bit WAV file.
bool writeWav(const QString& path, const std::vector<float>& samples);

} // namespace sk::bench
