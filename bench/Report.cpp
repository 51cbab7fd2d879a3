/*
 * Collects benchmark figures and run failures. Each figure is printed on standard output as soon
 * as it arrives. When a figure has a target, it is checked against it, and a miss is stored.
 * Failures are stored and also printed at once. Finish writes the stored misses and failures to
 * standard error. Quantile returns a nearest-rank value from its own sorted copy of the samples.
 */
#include "bench/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zv::bench {

void Report::Figure(const QString& name, double value, const QString& unit, int decimals,
                    std::optional<Target> target) {
    std::printf("%s %.*f %s\n", qPrintable(name), decimals, value, qPrintable(unit));
    std::fflush(stdout);
    if (!target) {
        return;
    }
    // Below is the default strict test, unless the kind is AtMost or AtLeast. A value equal to the
    // limit misses a Below target but meets an AtMost one.
    bool met = value < target->limit;
    const char* bound = "<";
    if (target->kind == Target::Kind::AtMost) {
        met = value <= target->limit;
        bound = "<=";
    } else if (target->kind == Target::Kind::AtLeast) {
        met = value >= target->limit;
        bound = ">=";
    }
    if (!met) {
        missed_ << QStringLiteral("%1 %2 %3 (target %4 %5)")
                       .arg(name, QString::number(value, 'f', decimals), unit,
                            QString::fromLatin1(bound), QString::number(target->limit));
    }
}

void Report::Failure(const QString& run, const QString& why) {
    failures_ << run + QStringLiteral(": ") + why;
    std::fprintf(stderr, "# FAILED %s\n", qPrintable(failures_.back()));
}

void Report::Note(const QString& text) {
    std::fprintf(stderr, "# %s\n", qPrintable(text));
}

bool Report::Finish() const {
    if (missed_.isEmpty() && failures_.isEmpty()) {
        std::fprintf(stderr, "# all targets met\n");
    }
    for (const QString& line : missed_) {
        std::fprintf(stderr, "# missed: %s\n", qPrintable(line));
    }
    for (const QString& line : failures_) {
        std::fprintf(stderr, "# failed: %s\n", qPrintable(line));
    }
    // Missed targets are printed but do not change the result; only failures make it false.
    return failures_.isEmpty();
}

double Quantile(std::vector<double> samples, double q) {
    std::sort(samples.begin(), samples.end());
    const auto n = static_cast<double>(samples.size());
    // Nearest rank: 7 samples at q = 0.5 give ceil(3.5) = 4, the 4th smallest; q = 0 is raised to
    // rank 1. The vector must not be empty.
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(q * n)));
    // The min keeps a q above 1 on the last sample.
    return samples[std::min(rank, samples.size()) - 1];
}

}  // namespace zv::bench
