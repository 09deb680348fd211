#include "signaturecheck.h"

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <vector>

#include "certificates.h"
#include "signatureshape.h"
#include "xmlowners.h"

namespace trustlist {

namespace {

// Only what a list signer needs: exclusive canonicalisation, the enveloped-signature
// transform, digests and public-key signatures. XSLT, XPath and XPointer are
// refused, so a reference can neither leave parts of the list out nor run
// code, and only references inside the document are followed (nothing is
// read from files or the network).
bool restrictTransforms(xmlSecDSigCtx* context)
{
    const xmlSecTransformId canonical[] = {
        xmlSecTransformExclC14NId,
        xmlSecTransformExclC14NWithCommentsId,
    };
    const xmlSecTransformId digests[] = {
        xmlSecTransformSha1Id,   xmlSecTransformSha224Id, xmlSecTransformSha256Id,
        xmlSecTransformSha384Id, xmlSecTransformSha512Id,
    };
    const xmlSecTransformId signatures[] = {
        xmlSecTransformRsaSha1Id,     xmlSecTransformRsaSha224Id,   xmlSecTransformRsaSha256Id,
        xmlSecTransformRsaSha384Id,   xmlSecTransformRsaSha512Id,   xmlSecTransformEcdsaSha1Id,
        xmlSecTransformEcdsaSha224Id, xmlSecTransformEcdsaSha256Id, xmlSecTransformEcdsaSha384Id,
        xmlSecTransformEcdsaSha512Id,
    };
    bool ok = xmlSecDSigCtxEnableReferenceTransform(context, xmlSecTransformEnvelopedId) == 0;
    for (xmlSecTransformId id : canonical)
        ok = ok && xmlSecDSigCtxEnableReferenceTransform(context, id) == 0 &&
             xmlSecDSigCtxEnableSignatureTransform(context, id) == 0;
    for (xmlSecTransformId id : digests)
        ok = ok && xmlSecDSigCtxEnableReferenceTransform(context, id) == 0;
    for (xmlSecTransformId id : signatures)
        ok = ok && xmlSecDSigCtxEnableSignatureTransform(context, id) == 0;
    context->enabledReferenceUris =
        xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
    context->transformCtx.enabledUris =
        xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
    return ok;
}

// A reference to "" or to the root element's Id is the whole document (less
// the signature, through the enveloped-signature transform).
bool coversWholeDocument(xmlSecDSigCtx* context, xmlDoc* doc)
{
    const xmlSecSize count = xmlSecPtrListGetSize(&context->signedInfoReferences);
    for (xmlSecSize i = 0; i < count; ++i) {
        auto* reference = static_cast<xmlSecDSigReferenceCtx*>(
            xmlSecPtrListGetItem(&context->signedInfoReferences, i));
        if (reference == nullptr || reference->status != xmlSecDSigStatusSucceeded)
            continue;
        const std::string uri =
            reference->uri != nullptr ? reinterpret_cast<const char*>(reference->uri) : "";
        if (uri.empty() || namesRootById(doc, uri))
            return true;
    }
    return false;
}

} // namespace

// Each completed step raises stage, which tells the destructor how much to undo. Only a full run
// sets initialised, so callers must ask ready() before using xmlsec.
XmlSecLibrary::XmlSecLibrary()
{
    // xmlsec's own error lines are English and technical: the importer says
    // in its own words what failed.
    xmlSecErrorsDefaultCallbackEnableOutput(0);
    if (xmlSecInit() < 0)
        return;
    stage = 1;
    if (xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0)
        return;
    stage = 2;
    if (xmlSecCryptoInit() < 0)
        return;
    stage = 3;
    initialised = true;
}

// Undoes the steps in reverse. If xmlSecCryptoInit failed, for example, stage is 2: the crypto
// shutdown is skipped and the other two run.
XmlSecLibrary::~XmlSecLibrary()
{
    if (stage >= 3)
        xmlSecCryptoShutdown();
    if (stage >= 2)
        xmlSecCryptoAppShutdown();
    if (stage >= 1)
        xmlSecShutdown();
}

SignatureCheck checkEnvelopedSignature(xmlDoc* doc, const SignerCertificate& signer)
{
    SignatureCheck check;
    xmlNode* root = xmlDocGetRootElement(doc);
    const std::vector<xmlNode*> signatures = signaturesOf(root);
    if (signatures.empty()) {
        check.error = "la lista non è firmata";
        return check;
    }
    if (signatures.size() > 1) {
        check.error = "la lista contiene più di una firma";
        return check;
    }
    check.error = refusedSignatureShape(doc, signatures.front());
    if (!check.error.empty())
        return check;

    // A reference may name the list's root (or XAdES's signed properties)
    // by its Id attribute, which libxml2 does not know as an identifier
    // without a DTD.
    const xmlChar* idNames[] = {reinterpret_cast<const xmlChar*>("Id"), nullptr};
    xmlSecAddIDs(doc, root, idNames);

    XmlSecKeyPtr key(xmlSecCryptoAppKeyLoadMemory(signer.der.data(), signer.der.size(),
                                                  xmlSecKeyDataFormatCertDer, nullptr, nullptr,
                                                  nullptr));
    DSigCtxPtr context(xmlSecDSigCtxCreate(nullptr));
    if (!key || !context || !restrictTransforms(context.get())) {
        check.error = "impossibile preparare la verifica della firma con " + signer.subject;
        return check;
    }
    context->signKey = key.release(); // the context destroys it

    if (xmlSecDSigCtxVerify(context.get(), signatures.front()) < 0 ||
        context->status != xmlSecDSigStatusSucceeded) {
        check.error = "la firma della lista non è valida o non è del firmatario indicato (" +
                      signer.subject + ")";
        return check;
    }
    if (!coversWholeDocument(context.get(), doc)) {
        check.error = "la firma non copre l'intera lista";
        return check;
    }
    check.valid = true;
    if (signer.expired)
        check.notice = "il certificato del firmatario è scaduto il " + signer.notAfter +
                       ": verificare di avere la lista e il certificato più recenti";
    check.signer = signer.subject + " (SHA-256 " + signer.fingerprint + ")";
    return check;
}

} // namespace trustlist
