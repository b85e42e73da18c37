#pragma once
// The temporary files of downloads in temp_files_folder/. A download claims its file
// at the moment it chooses the name: temp_db_<serial>_<k> for the first k whose file
// and ".tdb" companion are both free (a link there, even one that points nowhere,
// takes the name), created exclusively, never through a link, and locked (a shared flock
// on the open file) for as long as the claim lives. A program that starts removes the
// files in the folder that no running program holds: the locks die with the process
// that held them, however it ended.

#include <QString>

namespace velomark::transfer {

class TempClaim {
public:
    TempClaim() = default;
    ~TempClaim();
    TempClaim(TempClaim&& other) noexcept;
    TempClaim& operator=(TempClaim&& other) noexcept;
    TempClaim(const TempClaim&) = delete;
    TempClaim& operator=(const TempClaim&) = delete;

    // Creates and locks `folder`/temp_db_<tag>_<k> (folder ends with a '/'); false when
    // no file could be created there.
    bool claim(const QString& folder, const QString& tag);
    // Locks the inflated companion (path() + ".tdb") as well, once it has been written,
    // so that it stays held after the compressed file is deleted; false when it is not
    // there or stays locked by a program clearing the folder.
    bool holdInflated();
    // The claimed file, empty before a claim.
    const QString& path() const { return path_; }
    // Lets go of the locks; the files stay where they are.
    void release();
    // Deletes the claimed file and its ".tdb" companion while they are still this
    // claim's (a name let go of may have been claimed again meanwhile), then lets go.
    void removeFiles();

private:
    QString path_;
    int fd_ = -1;
    int inflatedFd_ = -1;
};

// Removes every file in `folder` that no running program holds (a ".tdb" file counts
// as held while its compressed file is); the number removed.
int removeUnheldTempFiles(const QString& folder);
// The same for the home folder's temp_files_folder/, as a program does when it starts.
int removeUnheldTempFiles();

} // namespace velomark::transfer
