// The virtual CNS card's file tree: folders (DFs) and transparent files
// (EFs) below the master file 3F00, SELECT and READ BINARY over them.
#pragma once

#include <map>

#include <QByteArray>

#include "apdu.h"

namespace cns {

class FileTree
{
public:
    FileTree();

    // `path` is the file IDs below 3F00, e.g. "\x11\x00\x11\x01"; its folders
    // must have been added first.
    void addFolder(const QByteArray& path);
    void addFile(const QByteArray& path, const QByteArray& content);

    // SELECT: by file ID in the current folder (P1 00-02, 3F00 for the master
    // file), parent (03), path from the master file (08) or from the current
    // folder (09); P2 0C answers nothing, 00 the control information (FCI).
    QByteArray select(const CommandApdu& command);
    // READ BINARY of the current file, at most Le bytes; past its end the rest
    // with 6282.
    QByteArray readBinary(const CommandApdu& command) const;

    // Back to the master file, as after a reset.
    void reset();

private:
    struct Node
    {
        bool folder = false;
        QByteArray content;
    };

    QByteArray controlInformation(const QByteArray& path, const Node& node) const;

    std::map<QByteArray, Node> nodes; // full paths, 3F00 first
    QByteArray currentFolder;
    QByteArray currentFile; // empty when a folder was selected last
};

} // namespace cns
