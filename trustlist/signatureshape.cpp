/*
 * Judges from the parsed tree alone whether a list's signature may be handed to xmlsec: no digest
 * is computed and no key is touched. signaturesOf finds the candidates, checkEnvelopedSignature
 * insists on exactly one, and refusedSignatureShape then goes from the bound on the whole document
 * down to the single references. The first refusal is returned as an Italian sentence, and an
 * empty string means acceptance. namesRootById is asked later, after verification, and finds
 * nothing unless the Id attributes were registered with the document in between.
 */
#include "signatureshape.h"

#include <libxml/valid.h>

#include <cstring>
#include <vector>

#include "xmlowners.h"

namespace trustlist {

namespace {

constexpr const char* dsigNamespace = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* exclusive = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* exclusiveWithComments = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
constexpr const char* enveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

bool isDsig(const xmlNode* node, const char* name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
           node->ns != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), dsigNamespace) == 0;
}

// A null parent gives an empty result, so lookups can be nested without a check at each level.
std::vector<xmlNode*> dsigChildren(const xmlNode* parent, const char* name)
{
    std::vector<xmlNode*> found;
    if (parent == nullptr)
        return found;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (isDsig(child, name))
            found.push_back(child);
    return found;
}

// Null when there is no such child and also when there are several: a duplicated SignedInfo or
// Transforms is refused like a missing one, instead of one copy being picked.
xmlNode* dsigChild(const xmlNode* parent, const char* name)
{
    const std::vector<xmlNode*> found = dsigChildren(parent, name);
    return found.size() == 1 ? found.front() : nullptr;
}

// The attribute's value, and whether it is there at all.
bool attribute(const xmlNode* node, const char* name, std::string& value)
{
    // xmlGetProp gives null only for a missing attribute; one that is present but empty gives an
    // empty string. refusedReference needs the difference, because URI="" means the whole document
    // while no URI at all is refused.
    XmlCharPtr text(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!text)
        return false;
    value = reinterpret_cast<const char*>(text.get());
    return true;
}

bool isExclusive(const std::string& algorithm)
{
    return algorithm == exclusive || algorithm == exclusiveWithComments;
}

// Counts the declarations of the whole document, element by element without
// recursion, and stops as soon as the bound is passed: the count itself
// costs one step per element at most.
bool withinNamespaceBound(xmlNode* root)
{
    int declarations = 0;
    xmlNode* node = root;
    while (node != nullptr) {
        // The 256th declaration still passes and the 257th ends the walk. Repeated declarations of
        // the same namespace count each time.
        if (node->type == XML_ELEMENT_NODE)
            for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next)
                if (++declarations > largestNamespaceCount)
                    return false;
        // Only elements are descended into: the children pointer of an entity reference node leads
        // to the entity's declaration, outside this tree.
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling. Stopping at root ends the walk
        // there, so comments or other nodes after the root element are not visited.
        while (node != nullptr && node != root && node->next == nullptr)
            node = node->parent;
        node = (node == nullptr || node == root) ? nullptr : node->next;
    }
    return true;
}

// Without an explicit exclusive canonicalisation at the end, xmlsec turns a
// reference's node set into octets with the inclusive method.
std::string refusedReference(xmlNode* reference)
{
    std::string uri;
    if (!attribute(reference, "URI", uri))
        return "un riferimento della firma non indica che cosa firma";
    // xmlValidateNCName returns 0 for a valid name, and its second argument 0 allows no blanks
    // around it. So "#abc" passes, while "#" alone (an empty name) and "#xpointer(/)" (a
    // parenthesis) are refused.
    if (!uri.empty() &&
        (uri[0] != '#' ||
         xmlValidateNCName(reinterpret_cast<const xmlChar*>(uri.c_str() + 1), 0) != 0))
        return "un riferimento della firma non è all'intero documento o a un identificativo "
               "semplice (" +
               uri.substr(0, 80) + ")";
    xmlNode* transforms = dsigChild(reference, "Transforms");
    const std::vector<xmlNode*> steps = dsigChildren(transforms, "Transform");
    // Reached with no steps when Transforms is missing, duplicated or empty.
    if (steps.empty())
        return "un riferimento della firma userebbe la canonicalizzazione inclusiva";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::string algorithm;
        // The result can be ignored: without the attribute, algorithm stays empty, which matches
        // no admitted method and is refused below.
        attribute(steps[i], "Algorithm", algorithm);
        const bool last = i + 1 == steps.size();
        // The last step must be exclusive canonicalisation and those before it the
        // enveloped-signature transform. Enveloped then exclusive passes, as does exclusive alone;
        // exclusive then enveloped fails at the first step.
        if (last ? !isExclusive(algorithm) : algorithm != enveloped)
            return "un riferimento della firma userebbe la canonicalizzazione inclusiva o una "
                   "trasformazione non ammessa (" +
                   algorithm.substr(0, 80) + ")";
    }
    return {};
}

} // namespace

std::vector<xmlNode*> signaturesOf(xmlNode* root)
{
    return dsigChildren(root, "Signature");
}

std::string refusedSignatureShape(xmlDoc* doc, xmlNode* signature)
{
    if (!withinNamespaceBound(xmlDocGetRootElement(doc)))
        return "la lista dichiara più di " + std::to_string(largestNamespaceCount) +
               " namespace: non è una lista pubblicata, rifiutata prima della verifica";
    xmlNode* signedInfo = dsigChild(signature, "SignedInfo");
    std::string method;
    // A missing or duplicated CanonicalizationMethod arrives here as a null node, for which
    // xmlGetProp returns null.
    if (signedInfo == nullptr ||
        !attribute(dsigChild(signedInfo, "CanonicalizationMethod"), "Algorithm", method))
        return "la firma non ha un SignedInfo leggibile";
    if (!isExclusive(method))
        return "la firma userebbe la canonicalizzazione inclusiva (" + method.substr(0, 80) + ")";
    const std::vector<xmlNode*> references = dsigChildren(signedInfo, "Reference");
    if (references.empty() || references.size() > static_cast<std::size_t>(largestReferenceCount))
        return "la firma ha " + std::to_string(references.size()) +
               " riferimenti: ne sono ammessi da 1 a " + std::to_string(largestReferenceCount);
    for (xmlNode* reference : references)
        if (std::string refused = refusedReference(reference); !refused.empty())
            return refused;
    return {};
}

bool namesRootById(xmlDoc* doc, const std::string& reference)
{
    xmlNode* root = xmlDocGetRootElement(doc);
    std::string rootId;
    // The whole text after "#" must equal the root's Id: with Id="list", "#list" matches and
    // "#list2" does not.
    if (root == nullptr || reference.size() < 2 || reference[0] != '#' ||
        !attribute(root, "Id", rootId) || reference.compare(1, std::string::npos, rootId) != 0)
        return false;
    const auto* id = reinterpret_cast<const xmlChar*>(rootId.c_str());
    if (xmlValidateNCName(id, 0) != 0)
        return false;
    // Comparing texts is not enough, since another element may hold the same identifier. The
    // lookup sees only registered identifiers, so without the earlier xmlSecAddIDs call an Id
    // attribute would normally not be found and the answer would be false.
    const xmlAttr* found = xmlGetID(doc, id);
    return found != nullptr && found->parent == root;
}

} // namespace trustlist
