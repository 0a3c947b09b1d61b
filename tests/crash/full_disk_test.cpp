// The disk fills up while the server holds its reply to a message, so the outcome arrives when
// nothing more can be written: the worker must stop for good, and the database must come
// through whole, with the attempt unknown at the next start rather than repeated or lost.
//
// The disk is a small tmpfs of its own: a real ENOSPC from the kernel, not a simulated error.
// Mounting it needs root (CAP_SYS_ADMIN); without it the test fails and says so.

#include "mailbox.h"
#include "sending_setup.h"

#include "lists/csv_import.h"
#include "message/render.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/sqlite.h"
#include "storage/store.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using testing::HoldingMailbox;
using testing::TestCertificates;

class SmallDisk {
  public:
    explicit SmallDisk(const char* size) {
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("tellvane-test", path().toLocal8Bit().constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(path().toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    // Writes until the kernel refuses, then hands `spare` bytes back.
    void fill(off_t spare) {
        const int fd = ::open(filler().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::vector<char> block(4096, 'x');
        off_t written = 0;
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
            written += n;
        EXPECT_EQ(errno, ENOSPC);
        ASSERT_EQ(::ftruncate(fd, written > spare ? written - spare : 0), 0);
        ::close(fd);
    }
    void make_room() { ::unlink(filler().constData()); }

  private:
    QByteArray filler() const { return file("filler").toLocal8Bit(); }

    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string error_;
};

QString integrity(const QString& path) {
    sqlite::Connection c(path, sqlite::Connection::Mode::read_only);
    return c.scalar_text("PRAGMA integrity_check").value_or("(no answer)");
}

std::vector<Record> one_message() {
    const CsvImport contacts =
        read_csv_data("email,name,subject\nzofia@klient.test,Zofia,Targi\n", {});
    return render_all(QStringLiteral("<p>Dzień dobry, ${name}!</p>"), contacts.rows,
                      "Europe/Warsaw");
}

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(FullDisk, AnOutcomeThatCannotBeStoredStopsTheWorkerAndLeavesTheDatabaseWhole) {
    TestCertificates::trust();
    // No room at all, and room for two pages of the transaction but not for all of it, so the
    // write also fails part-way through the commit. (The running worker keeps the database's
    // log and shared-memory index in place, so neither needs room of its own.)
    for (const off_t spare : {off_t(0), off_t(8 * 1024)}) {
        SCOPED_TRACE("spare bytes " + std::to_string(spare));
        SmallDisk disk("4m");
        ASSERT_TRUE(disk.mounted())
            << "cannot mount a small tmpfs at " << disk.path().toStdString() << " (" << disk.error()
            << "); this test fills a real disk and needs root";
        HoldingMailbox mailbox(0.5);
        SyntheticVault vault;
        const Account account = testing::local_smtp_account(mailbox.port());
        vault.put(to_std(account.vault_key), smtp_credentials(HoldingMailbox::PASSWORD));
        Store store(disk.file("campaigns.sqlite3"));
        const qint64 cid = store.create_campaign("Targi", account.to_json(),
                                                 testing::permissive_schedule(), one_message());
        store.state(cid, "running");
        const QString message_id = store.messages(cid).at(0).rfc_message_id;

        Worker worker(store, vault);
        worker.start();
        // The server has the message and holds its reply: the outcome is about to be recorded.
        ASSERT_TRUE(eventually([&] { return mailbox.count("queued").contains(message_id); }));
        ASSERT_NO_FATAL_FAILURE(disk.fill(spare));
        ASSERT_TRUE(worker.join(30s));
        EXPECT_TRUE(worker.fatal);
        EXPECT_EQ(worker.note.get(), WORKER_QUEUE_FAULT_NOTE);

        // Even reading needs room for the shared-memory index, so the file is checked once the
        // user has freed some space, before the program writes to it again.
        disk.make_room();
        EXPECT_EQ(integrity(store.path), "ok");
        Store again(store.path);
        again.recover();
        const std::vector<Attempt> history = again.history();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].status, "uncertain");
        EXPECT_EQ(again.messages(cid).at(0).status, "uncertain");
        EXPECT_EQ(integrity(store.path), "ok");
    }
}

}  // namespace
}  // namespace tellvane
