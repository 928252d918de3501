#pragma once
// The loudness envelopes of a generated conversation, for the voice levelling.
#include "analysis/Speakers.h"
#include <cmath>
#include <utility>
#include <vector>

namespace sk::test {

// A person in a generated conversation: their speech level, the room tone of their
// microphone and their share of the talking.
struct Talker {
    const char* id;
    double speech, tone, share;
};

// The envelopes of a two-minute conversation in 10 s rounds: each person talks their share of
// every round, in turn. Speech rises and falls by ±4 dB around its level over syllables with a
// short pause now and then; every microphone hears its own room tone (rippling by ±1.5 dB) and
// the others' speech `bleed` dB down.
inline std::vector<Speakers::Voice> conversation(const std::vector<Talker>& talkers, double bleed)
{
    constexpr int kRound = 200, kRounds = 12;
    const double syllable[] = {4, 2, 0, -2, -4, -2, 0, 2};
    std::vector<std::vector<double>> power(talkers.size(), std::vector<double>(kRound * kRounds, 0));
    for (int r = 0; r < kRounds; ++r) {
        int at = r * kRound;
        for (size_t who = 0; who < talkers.size(); ++who) {
            const int n = int(talkers[who].share * kRound);
            for (int k = 0; k < n; ++k) {
                if (k % 12 == 11) continue;   // a breath
                const double level = talkers[who].speech + syllable[k % 8];
                for (size_t mic = 0; mic < talkers.size(); ++mic)
                    power[mic][size_t(at + k)] += std::pow(10.0, (level - (mic == who ? 0 : bleed)) / 10);
            }
            at += n;
        }
    }
    std::vector<Speakers::Voice> out;
    for (size_t mic = 0; mic < talkers.size(); ++mic) {
        std::vector<float> env;
        for (size_t i = 0; i < power[mic].size(); ++i) {
            const double tone = talkers[mic].tone + 1.5 * std::sin(double(i) * 0.7);
            env.push_back(float(10 * std::log10(power[mic][i] + std::pow(10.0, tone / 10))));
        }
        out.push_back({QString::fromLatin1(talkers[mic].id), 0, Speakers::loudness(std::move(env))});
    }
    return out;
}

// Each person talking alone at their level in turn, with silence around.
inline std::vector<Speakers::Voice> talking(const std::vector<std::pair<const char*, double>>& levels)
{
    std::vector<Talker> talkers;
    for (const auto& [id, level] : levels) talkers.push_back({id, level, -90, 1.0 / double(levels.size())});
    return conversation(talkers, 200);
}

} // namespace sk::test
