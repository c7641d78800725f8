#pragma once
// A small tmpfs of our own for the tests of full disks. Mounted in a private
// mount namespace of the calling thread (its children inherit it), so nothing
// is left mounted on the machine when a test dies. Needs root (CI runs as
// root); elsewhere mounted() is false and whyNot() says why, for GTEST_SKIP.
#include <QString>
#include <QTemporaryDir>

class SmallTmpfs
{
  public:
    explicit SmallTmpfs(qint64 bytes = 256 * 1024);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const QString& whyNot() const { return whyNot_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Takes up all the space that is left (a file "filler"), so the next
    // write of even one byte fails with "No space left on device".
    void fill();
    // Gives the space back.
    void unfill();

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString whyNot_;
};
