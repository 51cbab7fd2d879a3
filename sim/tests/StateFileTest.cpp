// The state file: devices survive a restart, a bad file is reported, saving is atomic.
#include "sim/RomIds.h"
#include "sim/Simulation.h"
#include "sim/StateFile.h"
#include "sim/tests/SimWire.h"
#include "testing/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace zv::sim::test {
namespace {

// Each test gets its own temporary directory that starts empty. The state file is sim.json inside
// it.
class StateFile : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(QStringLiteral("sim.json")); }

    // With error given, a failed creation only reports its reason there, so tests can expect a
    // refusal. Without it, a failure is a test failure.
    std::unique_ptr<Simulation> Open(int devices = 1, QString* error = nullptr) {
        SimOptions options;
        options.devices = devices;
        options.stateFile = Path();
        QString why;
        auto sim = Simulation::Create(options, &why);
        if (error) {
            *error = why;
        } else {
            EXPECT_TRUE(sim) << why.toStdString();
        }
        return sim;
    }

    // Puts raw bytes, valid or not, at the state path before Open reads them.
    void WriteFile(const QByteArray& content) {
        ASSERT_TRUE(zv::testing::WriteFile(Path(), content));
    }

    QTemporaryDir dir_;
};

TEST_F(StateFile, MissingFileGivesFreshDevicesAndIsWrittenAtTheFirstChange) {
    auto sim = Open();
    EXPECT_EQ(sim->device(0).otp[0], 0xFF);
    EXPECT_EQ(sim->device(0).control, 0x04);
    Wire w{sim->adapter()};
    w.Skip();
    // The 0xE0 command followed by 18 reads leaves the state unchanged, so no file is written yet.
    w.Send({0xE0, 0x00, 0x00});
    w.Recv(18);
    EXPECT_FALSE(QFile::exists(Path())) << "a read changes nothing";
    w.Skip();
    // The EEPROM write is the first change, and it creates the file.
    w.Send({0x0E, 0x00, 0x00, 0x12});
    w.Recv(2);
    EXPECT_TRUE(QFile::exists(Path()));
}

TEST_F(StateFile, ProgrammedDeviceStaysProgrammedAcrossInstances) {
    std::vector<Zv3840State> expected;
    {
        auto sim = Open();
        Wire w{sim->adapter()};
        // OTP with a pulse
        w.Skip();
        w.Send({0x0F, 0x25, 0x00, 0xA5});
        w.Recv();
        w.Pulse();
        w.Recv();
        // EEPROM
        w.Skip();
        w.Send({0x0E, 0x03, 0x00, 0x3C});
        w.Recv(2);
        // status: lock page 2
        w.Skip();
        w.Send({0x55, 0x00, 0x00, 0xFB});
        w.Recv();
        w.Pulse();
        w.Recv();
        // message, key half K1, digest, CONTROL
        w.Skip();
        w.Send({0x22, 0x00, 0x00, 0x42});
        w.Recv(2);
        w.Skip();
        w.Send({0x77, 0x00, 0x00, 0x80});
        w.Recv();
        w.Pulse();
        w.Recv();
        w.Skip();
        w.Send({0x77, 0x00, 0x00, 0x01});
        w.Recv(2);
        // A copy of the device taken while its simulation still exists. It is compared later with
        // what the next instance loads.
        expected.push_back(sim->device(0));
    }
    auto again = Open();
    const Zv3840State& s = again->device(0);
    EXPECT_EQ(s.otp[0x25], 0xA5);
    EXPECT_EQ(s.eeprom[3], 0x3C);
    EXPECT_EQ(s.status[0], 0xFB);
    EXPECT_EQ(s.message[0], 0x42);
    EXPECT_NE(s.k1, (std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A fresh device reads 0x04 here, as the first test shows.
    EXPECT_EQ(s.control, 0x06);
    // Comparing the whole state as JSON also covers the fields that are not checked one by one.
    EXPECT_EQ(StateToJson({s}), StateToJson(expected));

    // The bus of the new instance answers from the loaded state.
    Wire w{again->adapter()};
    w.Skip();
    w.Send({0x0F, 0x25, 0x00, 0xFF});
    w.Recv();
    w.Pulse();
    // Writing 0xFF to OTP byte 0x25 of the loaded device reads back 0xA5, so the bus answers from
    // the loaded state.
    EXPECT_EQ(w.Recv(), 0xA5) << "still programmed";
}

TEST_F(StateFile, SeveralDevicesKeepTheirIdsAndMoreCanBeAdded) {
    std::vector<RomId> ids;
    {
        auto sim = Open(3);
        for (int i = 0; i < 3; ++i) {
            ids.push_back(sim->device(i).romId);
        }
        // An edit made straight to the state, saved explicitly.
        sim->device(2).eeprom[0] = 0x00;
        ASSERT_TRUE(sim->Save());
    }
    // Asking for more devices than were saved keeps the first three and adds two.
    auto more = Open(5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(more->device(i).romId, ids[i]);
    }
    EXPECT_EQ(more->device(2).eeprom[0], 0x00);
    for (int i = 3; i < 5; ++i) {
        // Each new ID differs from every saved one and carries a valid CRC.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), more->device(i).romId), 0);
        EXPECT_TRUE(RomIdCrcValid(more->device(i).romId));
    }
    // Releases the file; otherwise the next Open would be refused as in use.
    more.reset();  // one simulation at a time on a file

    QString error;
    // Asking for fewer devices than the file holds is refused. The error names the path and the
    // saved count.
    EXPECT_FALSE(Open(2, &error));
    EXPECT_TRUE(error.contains(Path())) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("3 devices"))) << error.toStdString();

    // Without a count the saved devices come back, all of them.
    auto asSaved = Open(SimOptions::kDevicesAsSaved);
    ASSERT_TRUE(asSaved);
    EXPECT_EQ(asSaved->deviceCount(), 3);
    EXPECT_EQ(asSaved->device(2).eeprom[0], 0x00);
}

TEST_F(StateFile, WithoutACountAndWithoutAFileThereIsOneDevice) {
    auto sim = Open(SimOptions::kDevicesAsSaved);
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->deviceCount(), 1);
}

TEST_F(StateFile, AnInvalidFileIsReportedNeverIgnored) {
    // A valid file to break in different ways.
    std::vector<Zv3840State> one{Zv3840State::Fresh(DefaultRomId())};
    const QJsonObject good = QJsonDocument::fromJson(StateToJson(one)).object();
    // Applies one edit to a copy of the valid document and serializes the result.
    auto edited = [&](const std::function<void(QJsonObject&)>& edit) {
        QJsonObject root = good;
        edit(root);
        return QJsonDocument(root).toJson();
    };
    // Makes an edit of the first device entry. An undefined value removes the key instead of
    // setting it.
    auto device = [](const QString& key, const QJsonValue& value) {
        return [key, value](QJsonObject& root) {
            QJsonArray list = root["devices"].toArray();
            QJsonObject d = list[0].toObject();
            if (value.isUndefined()) {
                d.remove(key);
            } else {
                d[key] = value;
            }
            // toArray and toObject return copies, so the changed entry and list must be written
            // back into root.
            list[0] = d;
            root["devices"] = list;
        };
    };
    struct Case {
        const char* name;
        QByteArray content;
        const char* mentions;
    };
    const Case cases[] = {
        {"not JSON", "{\"format\": ", "not valid JSON"},
        {"empty", "", "not valid JSON"},
        {"another format", edited([](QJsonObject& r) { r["format"] = "other"; }),
         "not a zv3840 simulation state file"},
        {"unknown version", edited([](QJsonObject& r) { r["version"] = 2; }), "version"},
        {"devices not a list", edited([](QJsonObject& r) { r["devices"] = 1; }), "devices"},
        {"OTP too short", edited(device("otp", QString(254, QLatin1Char('F')))), "otp"},
        {"OTP missing", edited(device("otp", QJsonValue(QJsonValue::Undefined))), "otp"},
        {"non-hex digest", edited(device("digest", QString(40, QLatin1Char('G')))), "digest"},
        {"control a number", edited(device("control", 4)), "control"},
        {"ROM ID with a wrong CRC", edited(device("romId", "09563412EFCDABDF")), "CRC"},
        {"one ID twice", edited([&](QJsonObject& r) {
             QJsonArray list = r["devices"].toArray();
             // Appending a copy of the first entry gives two devices with the same ROM ID.
             list.append(list[0]);
             r["devices"] = list;
         }),
         "used twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.content);
        QString error;
        EXPECT_FALSE(Open(2, &error));
        EXPECT_TRUE(error.contains(Path())) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << error.toStdString();
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A refused file is never rewritten or replaced.
        EXPECT_EQ(f.readAll(), c.content) << "the bad file is left as it was";
    }
}

TEST_F(StateFile, UnreadablePathIsReported) {
    // A directory sits where the state file should be.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sim.json")));  // a folder, not a file
    QString error;
    EXPECT_FALSE(Open(1, &error));
    EXPECT_TRUE(error.contains(Path())) << error.toStdString();
}

// What is not a state file of a bus this size is refused before it is read into memory (or, for
// a pipe, before start-up blocks on it).
TEST_F(StateFile, OnlyARegularFileOfBoundedSizeIsRead) {
    const QString fifo = dir_.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir_.filePath(QStringLiteral("huge.json"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the cap is enough to be refused.
        ASSERT_TRUE(f.resize(kMaxStateFileBytes + 1));  // sparse: costs no disk
    }
    const struct {
        QString path;
        const char* mentions;
    } cases[] = {
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {fifo, "not a regular file"},
        {huge, "bytes long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::vector<Zv3840State> devices;
        bool exists = false;
        QString error;
        EXPECT_FALSE(ReadStateFile(c.path, &devices, &exists, &error));
        // The path exists even though it is refused, so exists is set.
        EXPECT_TRUE(exists);
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << error.toStdString();
    }
}

TEST_F(StateFile, TheDeviceCapHoldsForTheDevicesOfAFile) {
    // Counted before any device is read, so the entries need not even be valid.
    QByteArray list = "{}";
    // "{}" plus kMaxDevices more entries gives kMaxDevices + 1 empty objects. Because the count is
    // checked first, invalid entries still produce the cap error.
    for (int i = 0; i < kMaxDevices; ++i) {
        list += ",{}";
    }
    WriteFile(R"({"format": "zv3840-sim-state", "version": 1, "devices": [)" + list + "]}");
    QString error;
    EXPECT_FALSE(Open(SimOptions::kDevicesAsSaved, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("more than the %1").arg(kMaxDevices)))
        << error.toStdString();
}

TEST_F(StateFile, TheSizeCapLeavesRoomForTheLargestBus) {
    std::vector<Zv3840State> two{Zv3840State::Fresh(DefaultRomId()),
                                 Zv3840State::Fresh(DefaultRomId())};
    // Flipping one bit makes the two IDs differ, so the file is not refused for an ID used twice.
    two[1].romId[1] ^= 0x01;
    // The growth of the JSON from one device to two is the cost of one device. The cap must hold
    // kMaxDevices of them plus 4096 bytes for everything else.
    const qint64 perDevice = StateToJson(two).size() - StateToJson({two[0]}).size();
    EXPECT_LE(perDevice * kMaxDevices + 4096, kMaxStateFileBytes) << perDevice;
}

TEST_F(StateFile, AFailedSaveFailsTheAdapterCallThatChangedTheDevice) {
    SimOptions options;
    // The folder does not exist. Creation still succeeds because no file is read, but any save
    // fails.
    options.stateFile = dir_.filePath(QStringLiteral("no-such-folder/sim.json"));
    QString error;
    auto sim = Simulation::Create(options, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    Wire w{sim->adapter()};
    w.Skip();
    // Command and address only; the data byte below is the change that triggers the save.
    w.Send({0x0E, 0x00, 0x00});
    try {
        w.Send({0x12});
        ADD_FAILURE() << "the EEPROM write should have raised AdapterError";
    } catch (const AdapterError& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder/sim.json"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(sim->device(0).eeprom[0], 0x12) << "the device itself did take the byte";
    // An explicit save fails the same way and names the missing folder.
    EXPECT_FALSE(sim->Save(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("no-such-folder"))) << error.toStdString();
}

// Two runs on one file would save over each other: while one simulation holds the file, another
// is refused, by any name of the file, and says why; once it has gone, the file opens again.
TEST_F(StateFile, AFileInUseByAnotherSimulationIsRefused) {
    auto first = Open();
    first->device(0).otp[0] = 0x5A;
    ASSERT_TRUE(first->Save());
    // A symbolic link gives a second name for the same file. The check must refuse both names.
    ASSERT_TRUE(QFile::link(Path(), dir_.filePath(QStringLiteral("link.json"))));
    for (const QString& name : {Path(), dir_.filePath(QStringLiteral("link.json"))}) {
        SimOptions options;
        options.stateFile = name;
        QString error;
        bool inUse = false;
        EXPECT_EQ(Simulation::Create(options, &error, &inUse), nullptr);
        EXPECT_TRUE(inUse);
        EXPECT_TRUE(error.contains(name) && error.contains(QStringLiteral("in use")))
            << error.toStdString();
    }
    // Once the first simulation is gone, the file opens again and holds the saved 0x5A.
    first.reset();
    auto second = Open();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->device(0).otp[0], 0x5A);
}

TEST_F(StateFile, SaveReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
    auto sim = Open();
    sim->device(0).page4[7] = 0x07;
    ASSERT_TRUE(sim->Save());
    sim->device(0).page4[8] = 0x08;
    ASSERT_TRUE(sim->Save());
    // The lock file stays beside it; nothing else does.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("sim.json"), QStringLiteral("sim.json.lock")}));
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<Zv3840State> read;
    QString error;
    ASSERT_TRUE(StateFromJson(f.readAll(), &read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].page4[7], 0x07);
    EXPECT_EQ(read[0].page4[8], 0x08);
}

}  // namespace
}  // namespace zv::sim::test
