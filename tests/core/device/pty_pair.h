#pragma once
// A pseudo-terminal pair standing in for a serial cable: the code under test opens
// the slave path as its port; the test reads and writes the master end.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace velomark::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    const QString& slavePath() const { return slave_; }
    int masterFd() const { return master_; }

    // Reads what arrives within timeoutMs (returns as soon as something came).
    std::vector<std::uint8_t> read(int timeoutMs);
    // Reads until exactly n bytes came or timeoutMs passed.
    std::vector<std::uint8_t> readExactly(std::size_t n, int timeoutMs);
    bool write(const std::vector<std::uint8_t>& bytes);
    // Closes the test's end: the port under test is left with nobody at the far end.
    void hangUp();

private:
    int master_ = -1;
    int keepSlave_ = -1; // keeps the slave side alive between openers
    QString slave_;
};

} // namespace velomark::test
