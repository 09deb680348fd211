// Owners of the libxml2 and xmlsec objects the importer holds: each freed by
// its own function on every way out.
#pragma once

#include <memory>

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <xmlsec/keys.h>
#include <xmlsec/xmldsig.h>

namespace trustlist {

struct XmlDocFree
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// xmlFree is a variable of libxml2 (its allocator), not a function: it is
// called through, never named as a template argument.
struct XmlCharFree
{
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;

struct XmlSecKeyFree
{
    void operator()(xmlSecKey* key) const { xmlSecKeyDestroy(key); }
};
using XmlSecKeyPtr = std::unique_ptr<xmlSecKey, XmlSecKeyFree>;

struct DSigCtxFree
{
    void operator()(xmlSecDSigCtx* context) const { xmlSecDSigCtxDestroy(context); }
};
using DSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, DSigCtxFree>;

} // namespace trustlist
