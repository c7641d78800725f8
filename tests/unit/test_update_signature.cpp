// The update's signature file: what its parser takes and refuses, and how
// versions compare.
#include "fakes/fifo_unblocker.h"
#include "mainwindow/update_signature.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// One table drives both outcomes. A row with a version must parse and give back all three fields;
// a row without one must fail and leave some error text, whose wording is not fixed here.
TEST(UpdateSignatureFile, OnlyTheWrittenFormIsTakenAndVersionsCompareByNumber)
{
    // 128 hex digits make 64 bytes. The short row keeps 126, which is still whole bytes, so it
    // must be refused for its length and not for an odd digit.
    const QByteArray hex(128, 'a');
    struct Case {
        const char* name;
        QByteArray file;
        const char* version; // nullptr: refused
    } cases[] = {
        {"as written", "tarvolin_test_14 14.1.0\n" + hex + "\n", "14.1.0"},
        {"CR LF line ends", "tarvolin_test_14 14.1.0\r\n" + hex + "\r\n", "14.1.0"},
        {"no last line end", "tarvolin_test_14 7\n" + hex, "7"},
        {"one to four numbers", "tarvolin_test_14 1.2.3.4\n" + hex, "1.2.3.4"},
        {"five numbers", "tarvolin_test_14 1.2.3.4.5\n" + hex, nullptr},
        {"no number", "tarvolin_test_14 14.x\n" + hex, nullptr},
        {"no version", "tarvolin_test_14\n" + hex, nullptr},
        {"a word more", "tarvolin_test_14 14.1 beta\n" + hex, nullptr},
        {"short signature", "tarvolin_test_14 14.1\n" + hex.left(126), nullptr},
        {"signature not hexadecimal", "tarvolin_test_14 14.1\n" + QByteArray(128, 'g'), nullptr},
        {"a third line", "tarvolin_test_14 14.1\n" + hex + "\nmore", nullptr},
        {"raw signature bytes", QByteArray(64, '\x01'), nullptr},
        {"empty", "", nullptr},
    };
    for (const Case& c : cases) {
        UpdateSignature sig;
        QString error;
        const bool ok = ParseUpdateSignature(c.file, &sig, &error);
        EXPECT_EQ(ok, c.version != nullptr) << c.name;
        if (ok) {
            EXPECT_EQ(sig.program, "tarvolin_test_14") << c.name;
            EXPECT_EQ(sig.version, c.version) << c.name;
            EXPECT_EQ(sig.signature, QByteArray::fromHex(hex)) << c.name;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }

    // The result is compared for equality, so exactly 1, 0 or -1 is required, not just the sign.
    // 14.10 beats 14.9 because 10 > 9, where a text compare would say the opposite. Missing
    // numbers count as 0, so 14.1 equals 14.1.0.
    const struct {
        const char *a, *b;
        int order;
    } versions[] = {{"14.10", "14.9", 1},
                    {"14.1", "14.1.0", 0},
                    {"2", "10", -1},
                    {"14.0.0.1", "14", 1},
                    {"13.99.99", "14.0", -1}};
    for (const auto& v : versions)
        EXPECT_EQ(CompareUpdateVersions(v.a, v.b), v.order) << v.a << " vs " << v.b;
}

// Only a plain file is verified: the check reads the whole download, and a
// FIFO in its place must neither hold the window nor pass for an empty
// program. The refusal names the file.
TEST(UpdateSignatureFile, OnlyAPlainFileIsVerified)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("tarvolin_test_14n.exe");
    FifoUnblocker unblocker(fifo);
    // Without the FIFO in place, the first path would be one more missing file and the loop would
    // prove nothing about FIFOs, so the test stops here.
    ASSERT_TRUE(unblocker.made());
    // Well formed and naming the expected program, so the refusal has to come from the path.
    const QByteArray signature = "tarvolin_test_14 14.1\n" + QByteArray(128, 'a') + "\n";
    for (const QString& path : {fifo, dir.path(), dir.filePath("missing.exe")}) {
        QString version, error;
        EXPECT_FALSE(
            VerifyUpdateFile(path, signature, "tarvolin_test_14", QString(64, 'b'), &version, &error))
            << path.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
}
