/*
 * Holds the card's files in a map from full path to node, where a path is a run of two-byte
 * identifiers beginning with the master file. select moves the current folder and file, and
 * readBinary then reads from the current file, so a file has to be selected first. reset goes back
 * to the master file with no file selected.
 */
#include "testbed/cnscard/cnsfiles.h"

namespace cns {

namespace {

// The length is given because the second byte is zero and would end a plain C string.
const QByteArray kMaster("\x3F\x00", 2);

QByteArray tlv(quint8 tag, const QByteArray& value)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(tag));
    // The length takes a single byte, which in BER's short form reaches 127. The largest value
    // built here is the 22 bytes inside tag 6F: 4 + 3 + 4 + 11.
    bytes.append(static_cast<char>(value.size()));
    bytes.append(value);
    return bytes;
}

QByteArray twoBytes(int value)
{
    QByteArray bytes;
    bytes.append(static_cast<char>((value >> 8) & 0xFF));
    bytes.append(static_cast<char>(value & 0xFF));
    return bytes;
}

} // namespace

FileTree::FileTree()
{
    nodes[kMaster] = Node{true, {}};
    reset();
}

void FileTree::addFolder(const QByteArray& path)
{
    nodes[kMaster + path] = Node{true, {}};
}

void FileTree::addFile(const QByteArray& path, const QByteArray& content)
{
    nodes[kMaster + path] = Node{false, content};
}

void FileTree::reset()
{
    currentFolder = kMaster;
    currentFile.clear();
}

QByteArray FileTree::select(const CommandApdu& command)
{
    const QByteArray& ids = command.data;
    if (command.p1 == 0x04) // by application name: this card has none
        return response(SwNotFound);
    if (ids.size() % 2 != 0)
        return response(SwWrongLength);
    QByteArray target;
    switch (command.p1) {
    case 0x00:
    case 0x01:
    case 0x02:
        if (ids.isEmpty() || ids == kMaster)
            target = kMaster;
        else if (ids.size() == 2)
            target = currentFolder + ids;
        break;
    case 0x03:
        // The parent is the path less its last identifier. The master file has none, so the target
        // stays empty.
        if (currentFolder != kMaster)
            target = currentFolder.left(currentFolder.size() - 2);
        break;
    case 0x08:
        target = kMaster + ids;
        break;
    case 0x09:
        target = currentFolder + ids;
        break;
    default:
        return response(SwWrongP1P2);
    }
    const auto found = nodes.find(target);
    if (target.isEmpty() || found == nodes.end())
        return response(SwNotFound);
    // Tested before anything moves, so a refused command leaves the selection as it was.
    if (command.p2 != 0x00 && command.p2 != 0x0C)
        return response(SwWrongP1P2);

    if (found->second.folder) {
        currentFolder = target;
        currentFile.clear();
    } else {
        // The file's folder becomes current, so a file beside it can be selected next by its
        // identifier alone.
        currentFolder = target.left(target.size() - 2);
        currentFile = target;
    }
    if (command.p2 == 0x0C)
        return response(SwOk);
    return response(SwOk, controlInformation(target, found->second));
}

QByteArray FileTree::controlInformation(const QByteArray& path, const Node& node) const
{
    QByteArray fci;
    if (node.folder) {
        fci += tlv(0x81, twoBytes(0));
        fci += tlv(0x82, QByteArray(1, '\x38'));
    } else {
        fci += tlv(0x80, twoBytes(node.content.size()));
        fci += tlv(0x82, QByteArray(1, '\x01'));
    }
    fci += tlv(0x83, path.right(2));
    // Access conditions: files readable by anyone and never written; folders
    // closed to every change.
    QByteArray access(9, '\xFF');
    if (!node.folder)
        access[0] = '\x00';
    fci += tlv(0x86, access);
    return tlv(0x6F, fci);
}

QByteArray FileTree::readBinary(const CommandApdu& command) const
{
    if (command.p1 & 0x80) // short file identifiers: none on this card
        return response(SwWrongP1P2);
    if (currentFile.isEmpty())
        return response(SwNoCurrentEf);
    const QByteArray& content = nodes.at(currentFile).content;
    // With the top bit of P1 clear, offsets run from 0 to 32767. One equal to the file size passes
    // the test below and reads nothing.
    const int offset = (command.p1 << 8) | command.p2;
    if (offset > content.size())
        return response(SwWrongOffset);
    const int wanted = command.le < 0 ? 256 : command.le;
    const QByteArray part = content.mid(offset, wanted);
    // A read cut short by the end still returns what there is: 256 bytes wanted at offset 256 of a
    // 300-byte file give 44 bytes and 6282.
    return response(part.size() < wanted ? SwEndOfFile : SwOk, part);
}

} // namespace cns
