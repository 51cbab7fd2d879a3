#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zv::cli {

// Secrets reach the command line from files only their owner can read, from standard input or
// from the environment: never from the arguments, which every user sees in ps and
// /proc/PID/cmdline. None of them is ever printed.

// The single line of a file holding a secret (line end and surrounding blanks taken off).
// Refused, with *error naming the file and the fault, unless the file is a regular file of at
// most 4 KB that neither the group nor others may read or change (chmod 600), holding one line.
// option names the option in the message ("--key-file").
std::optional<QString> ReadSecretLine(const QString& path, const QString& option, QString* error);

// Where a key may come from, in the order they are looked at.
struct KeyInputs {
    std::optional<QString> keyOption;  // --key VALUE; "-" reads one line from standard input
    std::optional<QString> keyFile;    // --key-file FILE
    QString keyVariable;               // ZV3840_KEY
    // The next line of standard input; nothing at its end.
    std::function<std::optional<QString>()> readLine;
};

// The key as 32 upper-case digits. Nothing with *error set when none was given, when two
// sources were given, or when the one given is not a key (the key itself is never quoted).
std::optional<QString> TakeKey(const KeyInputs& inputs, QString* error);

// program-key --keys-out FILE: an append-only log of "ROMID KEY" lines that each reach the disk
// before the next device is touched. Created with mode 0600; an existing file is appended to only
// when no other user may read it.
class KeysOut {
public:
    // Nothing with *error when the file cannot be opened or is readable by others.
    static std::unique_ptr<KeysOut> Open(const QString& path, QString* error);
    ~KeysOut();
    KeysOut(const KeysOut&) = delete;
    KeysOut& operator=(const KeysOut&) = delete;

    // Appends the line and its line end in one write, then fsync. False with *error when any
    // step failed; what was written may then be incomplete.
    bool Append(const QString& line, QString* error);
    const QString& path() const { return path_; }

private:
    KeysOut(int fd, QString path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    QString path_;
};

}  // namespace zv::cli
