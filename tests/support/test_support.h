#pragma once
// Test helpers shared by every test program.

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velomark::test {

// A fresh temporary folder made the process's home folder for the life of the object.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const; // absolute, no trailing '/'
    QString file(const QString& relative) const; // path() + "/" + relative

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString previous_;
};

// Reads a whole file (empty when missing).
QByteArray readFile(const QString& path);
// Writes a whole file, creating folders; returns success.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace velomark::test
