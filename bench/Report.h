#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zv::bench {

// What a figure must stay within; a figure without one is only reported.
struct Target {
    enum class Kind { AtMost, Below, AtLeast };
    Kind kind;
    double limit;
};
inline Target AtMost(double limit) {
    return {Target::Kind::AtMost, limit};
}
inline Target Below(double limit) {
    return {Target::Kind::Below, limit};
}
inline Target AtLeast(double limit) {
    return {Target::Kind::AtLeast, limit};
}

// Prints each figure at once as "name value unit" on standard output, so a long run shows its
// progress. Failed runs go to standard error at once; they and the missed targets are summed up
// there at the end.
class Report {
public:
    void Figure(const QString& name, double value, const QString& unit, int decimals,
                std::optional<Target> target = std::nullopt);
    // A run did not do what it should (a message box, a wrong result): its figures mean nothing.
    void Failure(const QString& run, const QString& why);
    // Something worth knowing that is not a figure.
    void Note(const QString& text);

    // Writes the summary to standard error; true when no run failed.
    bool Finish() const;

private:
    QStringList missed_;
    QStringList failures_;
};

// Value at fraction q (0..1) of the sorted samples, the nearest rank; samples must not be empty.
double Quantile(std::vector<double> samples, double q);

}  // namespace zv::bench
