#include "monitor/RowText.h"

#include "monitor/TraceReader.h"
#include "monitor/Transcript.h"

namespace zv::monitor {

namespace {

QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString RowLine(const Transaction& row) {
    QString line = QStringLiteral("%1 ms  %2 ms")
                       .arg(CellText(row, Column::Time), 12)
                       .arg(CellText(row, Column::Duration), 10);
    QStringList parts;
    const auto add = [&parts](const QString& label, const QString& text) {
        if (!text.isEmpty()) {
            parts << label + text;
        }
    };
    add(QString(), row.reset);
    add(QString(), row.rom);
    add(QString(), row.command);
    add(QStringLiteral("address "), row.address);
    add(QStringLiteral("data "), row.data);
    add(QStringLiteral("CRC "), row.crc);
    add(QStringLiteral("pulse "), row.pulses);
    add(QStringLiteral("waits "), row.waits);
    parts << (row.failed() ? QStringLiteral("FAILED: ") + row.result() : row.result());
    return line + QStringLiteral("  ") + parts.join(QStringLiteral(" | "));
}

QStringList StepLines(std::span<const BusEvent> events, const std::vector<StepNote>& notes) {
    QStringList lines;
    for (std::size_t i = 0; i < events.size(); ++i) {
        QString line = QStringLiteral("        ") + BusEventLine(events[i]);
        if (i < notes.size() && !notes[i].text.isEmpty()) {
            line = line.leftJustified(36) + QStringLiteral("  ") +
                   (notes[i].failed ? QStringLiteral("FAILED: ") : QString()) + notes[i].text;
        }
        lines << line;
    }
    return lines;
}

QString CsvHeader() {
    QStringList titles;
    for (int c = 0; c < static_cast<int>(Column::Count); ++c) {
        titles << CsvField(ColumnTitle(static_cast<Column>(c)));
    }
    return titles.join(QLatin1Char(','));
}

QString CsvRecord(const Transaction& row) {
    QStringList fields;
    for (int c = 0; c < static_cast<int>(Column::Count); ++c) {
        fields << CsvField(CellText(row, static_cast<Column>(c)));
    }
    return fields.join(QLatin1Char(','));
}

bool DecodeTraceFrames(const QString& path, bool withSteps, std::vector<DecodedFrame>* frames,
                       QStringList* problems, QString* error) {
    TraceContents contents;
    if (!ReadTraceFile(path, &contents, error)) {
        return false;
    }
    *problems = contents.problems;
    Transcript transcript(contents.events.size() + 1);
    for (const BusEvent& event : contents.events) {
        transcript.Add(event);
    }
    transcript.Close();
    transcript.DecodeAll();
    for (std::size_t i = 0; i < transcript.frameCount(); ++i) {
        DecodedFrame frame{transcript.row(i), {}};
        if (withSteps) {
            std::vector<StepNote> notes;
            DecodeFrame(transcript.events(i), true, &notes);
            frame.steps = StepLines(transcript.events(i), notes);
        }
        frames->push_back(std::move(frame));
    }
    return true;
}

bool DecodeTraceFile(const QString& path, bool withSteps, QStringList* lines, QStringList* problems,
                     QString* error) {
    std::vector<DecodedFrame> frames;
    if (!DecodeTraceFrames(path, withSteps, &frames, problems, error)) {
        return false;
    }
    for (const DecodedFrame& frame : frames) {
        *lines << RowLine(frame.row) << frame.steps;
    }
    return true;
}

}  // namespace zv::monitor
