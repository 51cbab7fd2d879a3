// The key commands: auth, program-key and derive-key, with their key sources (files, standard
// input, the environment, a master secret).
#include "cli/Command.h"

#include "cli/DeviceIds.h"
#include "cli/MasterKey.h"
#include "cli/Secrets.h"
#include "device/Commands.h"
#include "digest/RandomMessage.h"
#include "link/Bus.h"
#include "messages/Messages.h"
#include "ops/AuthOps.h"

#include <QJsonArray>

namespace zv::cli {

namespace {

// The digest the device sent, or dashes when none arrived.
QString DigestText(const std::optional<Digest>& digest) {
    // 2 * Digest::kSize dashes match the width of a digest's hex text, so a missing digest lines
    // up with a present one.
    return digest ? digest->Text() : QString(2 * Digest::kSize, QLatin1Char('-'));
}

QString HalfName(int half) {
    return QStringLiteral("K%1").arg(half);
}

// --master-file FILE, loaded; nothing when not given. *failure set when given and refused.
std::optional<QByteArray> MasterArgument(const CommandArgs& args, Failure* failure) {
    // Returns nothing in two cases: the option is absent, leaving *failure untouched, or the file
    // was refused, with message and code set. Callers tell the two cases apart by whether
    // failure->message is empty.
    if (!args.values.contains(QStringLiteral("master-file"))) {
        return std::nullopt;
    }
    std::optional<QByteArray> master =
        LoadMasterSecret(args.values.value(QStringLiteral("master-file")), &failure->message);
    if (!master) {
        failure->code = code::kBadInput;
    }
    return master;
}

// ---- auth ----

class AuthJob final : public Job {
public:
    // Exactly one of key and master is given.
    AuthJob(std::optional<QString> key, std::optional<QByteArray> master,
            std::optional<Message> message)
        : key_(std::move(key)), master_(std::move(master)), message_(std::move(message)) {}

    // Only a master secret needs the ID, because the key is derived per device. A given key is the
    // same for every device.
    bool NeedsRomId() const override { return master_.has_value(); }

    Result Run(JobContext& context) override {
        Result result;
        std::optional<QString> key = key_;
        if (master_) {
            // The device's own key, from the master secret and the ID it was addressed by.
            key = context.romId ? DerivedKey(*master_, *context.romId) : std::nullopt;
            if (!key) {
                result.Fail(kDeviceSaidNo, {code::kRomIdUnknown,
                                            QStringLiteral("The device's key cannot be derived "
                                                           "without its ROM ID."),
                                            {},
                                            std::nullopt});
                return result;
            }
        }
        // A fresh challenge per device unless one was given.
        const Message message = message_ ? *message_ : RandomMessage();
        result.fields[QStringLiteral("message")] = message.Text();
        OpObserver none;
        // A no-op observer: auth reports only from the ChallengeResult it gets back.
        const ChallengeResult challenge = Challenge(*context.target, none, *key, message);
        // Failures are told apart by how far the round got: the challenge message was not written
        // (kNotWritten), or it was written but the round did not start (kCrcMismatch).
        if (!challenge.written) {
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kNotWritten, context));
            return result;
        }
        const AuthResult& auth = challenge.round;
        if (!auth.started) {
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kCrcMismatch, context));
            return result;
        }
        const QString device = DigestText(auth.device);
        const QString host = auth.host.digest.Text();
        const QString verdict = auth.host.passed ? QStringLiteral("Authentication Successful")
                                                 : QStringLiteral("Authentication Failed");
        result.lines << QStringLiteral("message %1").arg(message.Text())
                     << QStringLiteral("device digest %1").arg(device)
                     << QStringLiteral("host digest %1").arg(host) << verdict;
        result.fields[QStringLiteral("device_digest")] = device;
        result.fields[QStringLiteral("host_digest")] = host;
        result.fields[QStringLiteral("authenticated")] = auth.host.passed;
        if (!auth.host.passed) {
            // A digest read that failed its CRC has shown its message; else the verdict is it.
            result.Fail(kDeviceSaidNo, {auth.digestRead ? code::kAuthFailed : code::kCrcMismatch,
                                        auth.digestRead ? verdict : context.LastMessage(),
                                        {},
                                        std::nullopt});
        }
        return result;
    }

private:
    std::optional<QString> key_;
    std::optional<QByteArray> master_;
    std::optional<Message> message_;
};

// ---- program-key ----

// Where a half stands, from what the run has told and what went over the bus. A stop (or an
// adapter fault) between two events leaves it exactly known, except right after a programming
// pulse was switched on and before its answer: then it "may" be programmed (or locked).
struct HalfState {
    bool selected = false;
    std::optional<Message> message;  // once chosen
    bool pulsed = false;             // the programming pulse was given
    bool programmed = false;         // ProgramKeyHalf answered
    bool lockPulsed = false;         // the lock's pulse was given
    std::optional<bool> locked;      // the lock's read-back, once it answered

    // true, false, or null when a pulse was given but its answer never came.
    QJsonValue Programmed() const {
        // Example: pulsed true and programmed false gives null, meaning the pulse went out but its
        // answer never came, so the half may or may not hold the value.
        return programmed ? QJsonValue(true) : pulsed ? QJsonValue() : QJsonValue(false);
    }
    QJsonValue Locked() const {
        // A lock read-back, including one from KeyHalfFoundLocked, outranks the pulse flag.
        // Without one, a given lock pulse means unknown (null) and no pulse means false.
        if (locked) {
            return *locked;
        }
        return lockPulsed ? QJsonValue() : QJsonValue(false);
    }
    // The key half, once its message was chosen.
    QString Value() const { return message ? KeyHalfFromMessage(*message) : QString(); }
    // On the device, or possibly so: its value must be reported.
    bool MayBeOnDevice() const { return programmed || pulsed; }
};

// Watches Generate Key: reports each half the moment it is programmed and once its lock
// answered, and keeps the job's partial result current, so that a run that stops anywhere still
// ends with a record of what was programmed.
class KeyWatch final : public OpObserver, public BusListener {
public:
    KeyWatch(JobContext& context, const std::array<bool, 2>& halves) : context_(context) {
        for (int half = 0; half < 2; ++half) {
            halves_[half].selected = halves[half];
        }
        // Refreshed at once so the partial result describes both halves as not programmed even if
        // the run stops before the first event.
        Refresh();
    }

    void KeyMessageChosen(int half, const std::optional<Message>& message) override {
        // current_ becomes -1 when no message was chosen, so that bus switch events are attributed
        // to a half only while its programming is under way.
        current_ = message ? half : -1;
        halves_[half].message = message;
        Refresh();
    }
    void KeyHalfProgrammed(int half) override {
        halves_[half].programmed = true;
        Refresh();
        // Reported the moment the half is programmed, before its lock, so the value reaches the
        // output even if the lock step never finishes.
        context_.report(
            QStringLiteral("%1 %2 programmed").arg(HalfName(half), halves_[half].Value()),
            QStringLiteral("key_half"), HalfFields(half), std::nullopt);
    }
    void KeyHalfFoundLocked(int half) override {
        // The half was already locked on the device, so locked is set without any lock pulse of
        // this run.
        halves_[half].locked = true;
        Refresh();
    }
    void KeyHalfLocked(int half, bool locked) override {
        halves_[half].locked = locked;
        // The half's work is done; clearing current_ keeps later switch events from being counted
        // against it.
        current_ = -1;
        Refresh();
        std::optional<Failure> failure;
        if (!locked) {
            failure = NotLocked(half);
        }
        context_.report(QStringLiteral("%1 %2 %3")
                            .arg(HalfName(half), halves_[half].Value(),
                                 locked ? QStringLiteral("locked") : QStringLiteral("NOT locked")),
                        QStringLiteral("key_half"), HalfFields(half), failure);
    }
    void OnBusEvent(const BusEvent& event) override {
        // Only switching the pulse on (value 1) counts; switching it off or other operations
        // change nothing.
        if (event.op != BusOp::Switch || event.value != 1 || current_ < 0) {
            return;
        }
        HalfState& half = halves_[current_];
        (half.programmed ? half.lockPulsed : half.pulsed) = true;
        Refresh();
    }

    const std::array<HalfState, 2>& halves() const { return halves_; }

    Failure NotLocked(int half) const {
        // The failure points at the lock byte (kStatusArea, kPageLockAddress) so the report
        // locates the bit that did not read back.
        return {code::kNotLocked,
                QStringLiteral("%1 was programmed but its lock bit did not read back as "
                               "programmed: the half can still be changed.")
                    .arg(HalfName(half)),
                kStatusArea, kPageLockAddress};
    }

    // The key text with each half that is (or may be) on the device, 16 zeros for the others.
    QString KeyOnDevice() const {
        // A half that was only pulsed counts as on the device, so its value is recorded rather
        // than lost.
        return KeyText({halves_[0].MayBeOnDevice(), halves_[1].MayBeOnDevice()},
                       {halves_[0].message, halves_[1].message});
    }
    bool AnyOnDevice() const { return halves_[0].MayBeOnDevice() || halves_[1].MayBeOnDevice(); }

private:
    QJsonObject HalfFields(int half) const {
        const HalfState& state = halves_[half];
        QJsonObject fields;
        fields[QStringLiteral("half")] = HalfName(half);
        fields[QStringLiteral("selected")] = state.selected;
        // The value is withheld (null) for a half that never reached the device, even if its
        // message was already chosen.
        fields[QStringLiteral("value")] =
            state.MayBeOnDevice() ? QJsonValue(state.Value()) : QJsonValue();
        fields[QStringLiteral("programmed")] = state.Programmed();
        fields[QStringLiteral("locked")] = state.Locked();
        return fields;
    }

    // The partial result: what a stopped run reports.
    void Refresh() {
        // Rewrites the whole partial result on every event, so after any stop it matches the last
        // event exactly. Example text: "incomplete: K0 <value> programmed, locked; K1 not
        // programmed". Unselected halves still appear in the halves array but not in the text.
        Result& result = *context_.partial;
        QJsonArray halves;
        QStringList parts;
        for (int half = 0; half < 2; ++half) {
            halves.append(HalfFields(half));
            const HalfState& state = halves_[half];
            if (!state.selected) {
                continue;
            }
            if (state.programmed) {
                parts << QStringLiteral("%1 %2 programmed, %3")
                             .arg(HalfName(half), state.Value(),
                                  state.locked.value_or(false) ? QStringLiteral("locked")
                                  : state.lockPulsed           ? QStringLiteral("maybe locked")
                                                               : QStringLiteral("NOT locked"));
            } else if (state.pulsed) {
                parts << QStringLiteral("%1 %2 maybe programmed (its pulse was given)")
                             .arg(HalfName(half), state.Value());
            } else {
                parts << QStringLiteral("%1 not programmed").arg(HalfName(half));
            }
        }
        result.fields[QStringLiteral("halves")] = halves;
        result.lines =
            QStringList{QStringLiteral("incomplete: ") + parts.join(QStringLiteral("; "))};
    }

    JobContext& context_;
    std::array<HalfState, 2> halves_;
    int current_ = -1;  // the half whose message, programming and lock are under way
};

// Attaches a listener to the bus for as long as it lives.
class Listening {
public:
    // Removal in the destructor keeps the bus from calling the watch after Run returns, on every
    // return path. Copying is deleted so the listener is removed exactly once.
    Listening(Bus& bus, BusListener& listener) : bus_(bus), listener_(listener) {
        bus_.AddListener(&listener_);
    }
    ~Listening() { bus_.RemoveListener(&listener_); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    Bus& bus_;
    BusListener& listener_;
};

class ProgramKeyJob final : public Job {
public:
    ProgramKeyJob(std::array<bool, 2> halves, std::array<std::optional<Message>, 2> messages,
                  std::optional<QByteArray> master, QString keysOut)
        : halves_(halves),
          messages_(std::move(messages)),
          master_(std::move(master)),
          keysOutPath_(std::move(keysOut)) {}

    // Example: halves {true, false} gives "key half K0 (locked after programming)"; both give "key
    // halves K0 and K1 …".
    QString Programs() const override {
        QStringList names;
        for (int half = 0; half < 2; ++half) {
            if (halves_[half]) {
                names << HalfName(half);
            }
        }
        return QStringLiteral("key %1 %2 (locked after programming)")
            .arg(names.size() == 1 ? QStringLiteral("half") : QStringLiteral("halves"),
                 names.join(QStringLiteral(" and ")));
    }
    // Opens the keys-out file here, when Ready is called, so an unopenable file is reported as
    // text instead of failing after a key is on a device. Without --keys-out nothing is opened.
    std::optional<QString> Ready() override {
        if (keysOutPath_.isEmpty()) {
            return std::nullopt;
        }
        QString error;
        keysOut_ = KeysOut::Open(keysOutPath_, &error);
        return keysOut_ ? std::nullopt : std::optional<QString>(error);
    }
    // Depends on Ready having run first, because keysOut_ is only set there. Recording a line in
    // keys-out needs the ID.
    bool NeedsRomId() const override { return master_.has_value() || keysOut_ != nullptr; }

    Result Run(JobContext& context) override {
        KeyRequest request;
        request.halves = halves_;
        // Each half's message given, derived, or (none) drawn fresh for this device at its turn.
        request.messages = messages_;
        // Derived messages replace any given ones. PrepareProgramKey refuses --message0/--message1
        // together with --master-file, so none were given here.
        if (master_) {
            const std::optional<std::array<Message, 2>> derived =
                context.romId ? DerivedMessages(*master_, *context.romId) : std::nullopt;
            if (!derived) {
                Result result;
                result.Fail(kDeviceSaidNo, {code::kRomIdUnknown,
                                            QStringLiteral("The key messages cannot be derived "
                                                           "without the device's ROM ID."),
                                            {},
                                            std::nullopt});
                return result;
            }
            request.messages = {(*derived)[0], (*derived)[1]};
        }
        // A fresh watch per device replaces the previous one. It stays in watch_ after Run so
        // Finish can read what reached this device.
        watch_ = std::make_unique<KeyWatch>(context, halves_);
        const Listening listening(context.target->bus, *watch_);
        const KeyResult key = GenerateKey(*context.target, *watch_, request);
        // Starts from the partial result the watch kept current, so halves and their states are
        // already filled in.
        Result result = *context.partial;
        // verified is null rather than false when the run did not complete, because nothing was
        // checked.
        result.fields[QStringLiteral("verified")] =
            key.completed ? QJsonValue(key.verified) : QJsonValue();
        if (!key.completed) {
            // Refused by a locked half, or by a lock byte that did not read (no message was
            // chosen then), or stopped by a failed message or CONTROL write.
            const bool started = watch_->halves()[0].message || watch_->halves()[1].message;
            const QString why = key.refusedLocked ? code::kKeyLocked
                                : started         ? code::kNotWritten
                                                  : code::kCrcMismatch;
            result.Fail(kDeviceSaidNo, DeviceFailure(why, context));
            return result;
        }
        result.fields[QStringLiteral("key")] = key.key;
        result.lines =
            QStringList{key.verified ? key.key : key.key + QStringLiteral(" unverified")};
        for (int half = 0; half < 2; ++half) {
            // Each selected half whose lock did not read back true adds its own failure, so a
            // completed run can still fail, for one half or both.
            if (halves_[half] && !watch_->halves()[half].locked.value_or(false)) {
                result.Fail(kDeviceSaidNo, watch_->NotLocked(half));
            }
        }
        if (!key.verified) {
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kKeyUnverified, context));
        }
        return result;
    }

    std::optional<QString> Finish(const std::optional<RomId>& id, const Result& result) override {
        // Nothing to record without keys-out, without a watch (Run returned before making one, or
        // Finish already took it), or when no half reached the device.
        if (!keysOut_ || !watch_ || !watch_->AnyOnDevice()) {
            return std::nullopt;
        }
        // Taking the watch out means a second Finish for this device returns at once, and the next
        // device gets a fresh watch from Run.
        std::unique_ptr<KeyWatch> watch = std::move(watch_);
        if (!id) {
            return QStringLiteral(
                       "--keys-out: the device's ROM ID is not known, so its key was "
                       "not recorded in %1")
                .arg(keysOut_->path());
        }
        // The line's own record of which key is on which device; anything short of a key the
        // device proved is marked.
        const bool verified = result.fields.value(QStringLiteral("verified")).toBool(false);
        // Example line: the 16 ID digits, a space, the key with zeros for halves not on the
        // device, then " unverified" unless the key was verified.
        const QString line = RomIdDigits(*id) + QLatin1Char(' ') + watch->KeyOnDevice() +
                             (verified ? QString() : QStringLiteral(" unverified"));
        QString error;
        // The returned text carries the append error and says the key is on standard output only.
        if (!keysOut_->Append(line, &error)) {
            return QStringLiteral(
                       "--keys-out: %1. The key of %2 is on standard output only; no "
                       "further device was touched.")
                .arg(error, RomIdDigits(*id));
        }
        return std::nullopt;
    }

private:
    std::array<bool, 2> halves_;
    std::array<std::optional<Message>, 2> messages_;
    std::optional<QByteArray> master_;
    QString keysOutPath_;
    std::unique_ptr<KeysOut> keysOut_;
    std::unique_ptr<KeyWatch> watch_;  // the device's, until Finish
};

// ---- derive-key ----

class DeriveKeyJob final : public Job {
public:
    DeriveKeyJob(QByteArray master, RomId id) : master_(std::move(master)), id_(id) {}

    // Works without a device: the key comes from the master secret and the ID typed as the
    // command's word. A failed derivation is a usage failure.
    Result Run(JobContext&) override {
        Result result;
        const std::optional<QString> key = DerivedKey(master_, id_);
        if (!key) {
            result.Fail(
                kUsage,
                {code::kBadInput, QStringLiteral("the key derivation failed"), {}, std::nullopt});
            return result;
        }
        result.lines << *key;
        result.fields[QStringLiteral("rom_id")] = RomIdDigits(id_);
        result.fields[QStringLiteral("key")] = *key;
        return result;
    }

private:
    QByteArray master_;
    RomId id_;
};

// ---- preparing ----

std::unique_ptr<Job> PrepareAuth(const CommandArgs& args, Failure* failure) {
    std::optional<Message> message;
    if (args.values.contains(QStringLiteral("message"))) {
        // --random alone leaves message empty, which is already the default of a fresh random
        // message per device. It is only refused when combined with --message.
        if (args.flags.contains(QStringLiteral("random"))) {
            return Refuse(failure, QStringLiteral("--message and --random exclude each other"));
        }
        message = Message::FromText(args.values.value(QStringLiteral("message")));
        if (!message) {
            return Refuse(
                failure,
                QStringLiteral("--message must be 40 hexadecimal digits (address 0x13 first)"));
        }
    }
    KeyInputs inputs;
    if (args.values.contains(QStringLiteral("key"))) {
        inputs.keyOption = args.values.value(QStringLiteral("key"));
    }
    if (args.values.contains(QStringLiteral("key-file"))) {
        inputs.keyFile = args.values.value(QStringLiteral("key-file"));
    }
    // Checked before TakeKey, so with --master-file no key is looked up in the environment or read
    // from standard input.
    if (args.values.contains(QStringLiteral("master-file"))) {
        if (inputs.keyOption || inputs.keyFile) {
            return Refuse(failure, QStringLiteral(
                                       "--master-file and --key or --key-file exclude each other"));
        }
        std::optional<QByteArray> master = MasterArgument(args, failure);
        return master ? Make<AuthJob>(std::nullopt, std::move(master), message) : nullptr;
    }
    // The environment value and the line reader come from args.inputs; without it TakeKey gets
    // neither.
    if (args.inputs != nullptr) {
        inputs.keyVariable = args.inputs->keyVariable;
        inputs.readLine = args.inputs->readLine;
    }
    const std::optional<QString> key = TakeKey(inputs, &failure->message);
    if (!key) {
        // Only a problem with the key file sets kBadInput; other failures keep the code TakeKey's
        // caller had.
        if (inputs.keyFile) {
            failure->code = code::kBadInput;
        }
        return nullptr;
    }
    return Make<AuthJob>(key, std::nullopt, message);
}

std::unique_ptr<Job> PrepareProgramKey(const CommandArgs& args, Failure* failure) {
    // Without --halves both halves are programmed.
    std::array<bool, 2> halves{true, true};
    if (args.values.contains(QStringLiteral("halves"))) {
        halves = {false, false};
        // Parts are trimmed and lower-cased, so "K0, k1" works. A repeated half is harmless, but
        // an empty part, as in "k0,", is refused.
        for (const QString& part : args.values.value(QStringLiteral("halves")).split(',')) {
            const QString half = part.trimmed().toLower();
            if (half == QLatin1String("k0")) {
                halves[0] = true;
            } else if (half == QLatin1String("k1")) {
                halves[1] = true;
            } else {
                return Refuse(
                    failure,
                    QStringLiteral("--halves takes k0, k1 or k0,k1, not \"%1\"").arg(part));
            }
        }
    }
    std::array<std::optional<Message>, 2> messages;
    for (int half = 0; half < 2; ++half) {
        const QString option = QStringLiteral("message%1").arg(half);
        if (!args.values.contains(option)) {
            continue;
        }
        // A message for a half that will not be programmed is refused rather than ignored.
        if (!halves[half]) {
            return Refuse(failure, QStringLiteral("--%1 given for K%2, which is not programmed")
                                       .arg(option)
                                       .arg(half));
        }
        if (args.values.contains(QStringLiteral("master-file"))) {
            return Refuse(failure,
                          QStringLiteral("--%1 and --master-file exclude each other").arg(option));
        }
        messages[half] = Message::FromText(args.values.value(option));
        if (!messages[half]) {
            return Refuse(failure,
                          QStringLiteral("--%1 must be 40 hexadecimal digits (address 0x13 first)")
                              .arg(option));
        }
    }
    std::optional<QByteArray> master = MasterArgument(args, failure);
    // A nonempty message means --master-file was given but refused. Nothing with an empty message
    // means it was simply absent.
    if (!master && !failure->message.isEmpty()) {
        return nullptr;
    }
    // A missing --keys-out gives an empty path, and Ready then opens nothing.
    return Make<ProgramKeyJob>(halves, messages, std::move(master),
                               args.values.value(QStringLiteral("keys-out")));
}

std::unique_ptr<Job> PrepareDeriveKey(const CommandArgs& args, Failure* failure) {
    if (!args.values.contains(QStringLiteral("master-file"))) {
        return Refuse(failure, QStringLiteral("needs --master-file FILE"));
    }
    // words[0] is the ROMID word (.words = 1). It is checked before the master file is read, so a
    // bad ID is reported without touching the file.
    const std::optional<RomId> id = RomIdArgument(args.words[0], &failure->message);
    if (!id) {
        failure->code = code::kInvalidRomId;
        return nullptr;
    }
    std::optional<QByteArray> master = MasterArgument(args, failure);
    return master ? Make<DeriveKeyJob>(std::move(*master), *id) : nullptr;
}

}  // namespace

// derive-key has Reach::None, so it runs without an adapter. auth and program-key are marked as
// writing to the device.
std::vector<CommandEntry> KeyCommands() {
    return {
        {
            .name = QStringLiteral("auth"),
            .usage =
                QStringLiteral("(--key-file FILE | --key - | --master-file FILE | --key HEX32)\n"
                               "       [--message HEX40 | --random]"),
            .summary = QStringLiteral(
                "the AUTH round; device and host digests and the verdict. The key also\n"
                "      comes from ZV3840_KEY; --master-file derives each device's key"),
            .writes = true,
            .valueOptions = {QStringLiteral("key"), QStringLiteral("key-file"),
                             QStringLiteral("master-file"), QStringLiteral("message")},
            .flagOptions = {QStringLiteral("random")},
            .fields = {QStringLiteral("message"), QStringLiteral("device_digest"),
                       QStringLiteral("host_digest"), QStringLiteral("authenticated")},
            .prepare = PrepareAuth,
        },
        {
            .name = QStringLiteral("program-key"),
            .usage = QStringLiteral("[--halves k0,k1] [--master-file FILE | --message0 HEX40\n"
                                    "       --message1 HEX40] [--keys-out FILE]"),
            .summary = QStringLiteral(
                "Generate Key: programs and locks the halves, prints each half as it is\n"
                "      programmed, then the key. --keys-out appends \"ROMID KEY\" (mode 600,\n"
                "      synced per device); --master-file derives the messages"),
            .writes = true,
            .valueOptions = {QStringLiteral("halves"), QStringLiteral("message0"),
                             QStringLiteral("message1"), QStringLiteral("master-file"),
                             QStringLiteral("keys-out")},
            .fields = {QStringLiteral("key"), QStringLiteral("verified"), QStringLiteral("halves")},
            .prepare = PrepareProgramKey,
        },
        {
            .name = QStringLiteral("derive-key"),
            .usage = QStringLiteral("--master-file FILE ROMID"),
            .words = 1,
            .summary = QStringLiteral(
                "prints the key --master-file gives the device ROMID; needs no adapter"),
            .reach = Reach::None,
            .valueOptions = {QStringLiteral("master-file")},
            .fields = {QStringLiteral("key")},
            .prepare = PrepareDeriveKey,
        },
    };
}

}  // namespace zv::cli
