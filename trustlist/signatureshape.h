// What a list's signature would make xmlsec do, judged before it runs: the
// digests of the references are computed before the signature value is
// checked, so a hostile list costs whatever its canonicalisation costs even
// when it is signed by no one. libxml2's inclusive canonicalisation, and its
// namespace handling in general, grow with the square of the namespace
// declarations; the published lists use exclusive canonicalisation and
// declare a handful of namespaces.
#pragma once

#include <string>
#include <vector>

#include <libxml/tree.h>

namespace trustlist {

// Namespace declarations a list may carry in all; the largest published
// lists declare about two hundred (the same few, repeated on many elements).
constexpr int largestNamespaceCount = 256;

// References a signature may hold: the published lists have two (the whole
// list and the signed properties).
constexpr int largestReferenceCount = 4;

// The ds:Signature elements that are direct children of `root`.
std::vector<xmlNode*> signaturesOf(xmlNode* root);

// Empty when `signature` (the list's ds:Signature) may be checked: SignedInfo
// and every reference canonicalised with the exclusive method only, each
// reference to "" or to "#" and a plain name, and the whole document within
// the namespace bound. Else why not, in Italian.
std::string refusedSignatureShape(xmlDoc* doc, xmlNode* signature);

// A reference "#id" names the root element: `id` is a plain name (no
// XPointer or other expression can hide behind it), it is the root's Id, and
// the document's Id lookup finds the root itself, not an earlier element
// that claimed the same identifier (xml:id, for one).
bool namesRootById(xmlDoc* doc, const std::string& reference);

} // namespace trustlist
