// The libcrypto functions that the program and the verification library
// call, from libcrypto opened at the first call. The program's start-up
// needs none of them unless a proxy password is stored, and loading the
// library costs more than any other part of the start beyond the window
// itself.
//
// A binary that calls a function missing here fails to link: add the
// function below with its header's parameter list.
#define OPENSSL_SUPPRESS_DEPRECATED // the DES functions of the stored passwords

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "ondemand.h"
#include "ondemand/libcryptoload.h"

namespace {

// Turns its argument into a string literal exactly as written: the # operator stops the
// preprocessor from expanding the argument first. Used directly,
// ONDEMAND_TEXT(OPENSSL_SHLIB_VERSION) would give the text "OPENSSL_SHLIB_VERSION" and not the
// number behind it. That is why it is reached through ONDEMAND_SONAME below, and why the two
// macros cannot be folded into one.
#define ONDEMAND_TEXT(value) #value
// Here `version` stands next to no # operator, so it is expanded before ONDEMAND_TEXT sees it.
// With headers that define OPENSSL_SHLIB_VERSION as 3, the inner call becomes ONDEMAND_TEXT(3),
// which gives "3", and the compiler joins the two neighbouring literals into "libcrypto.so.3". The
// number comes from openssl/opensslv.h: without a definition of it the name itself would end up in
// the string, and the compiler would not complain, so the mistake would show only when the library
// is opened.
#define ONDEMAND_SONAME(version) "libcrypto.so." ONDEMAND_TEXT(version)

// The one place that opens the library; openLibcrypto() calls it, and each forwarder below names
// it as its first argument. The handle is a function-local static, so the open runs at the first
// call and not while the program's globals are being set up. C++ lets one thread run that
// initialisation while others that arrive meanwhile wait for it, so no lock is needed here. The
// initialisation must not come back into this function on the same thread, which the language
// leaves undefined: nothing that ondemand::open() does may call a forwarder.
void* libcrypto()
{
    // The soname of the libcrypto whose headers the forwarders were built
    // with ("libcrypto.so.3").
    static void* const handle = ondemand::open(ONDEMAND_SONAME(OPENSSL_SHLIB_VERSION));
    // Later calls skip the open and return the same pointer, so all the forwarders work on one
    // loaded library and share its state, such as the error queue that ERR_set_mark and
    // ERR_pop_to_mark work on. The value is const and set once: whatever the open returned, a null
    // included, stays for the rest of the process, and a further call does not try again. The
    // handle is shared, so a caller must not close it; nothing in this file does.
    return handle;
}

} // namespace

// Shares the static handle of libcrypto() with the forwarders, so it does not matter which comes
// first: after this call a forwarder finds the library open, and after a forwarder this call does
// nothing more. It may be called repeatedly and from any thread; a forwarder that runs on another
// thread while the open is under way waits for it to end and does not start a second one. The
// definition is written with its namespace in front, so it has to match the declaration in
// ondemand/libcryptoload.h, or it does not compile.
void ondemand::openLibcrypto()
{
    // Called only for its effect of filling the static; the handle is dropped. As the function
    // returns void, its caller gets no word from here on whether the library was opened. No
    // libcrypto function is named here, so this line asks for none of them.
    libcrypto();
}

// Each entry gives the function that yields the handle, the return type, the libcrypto name, the
// parameter list and the names to pass on, in the same order. The lists keep their parentheses so
// that their commas do not split the macro's arguments: the two parameters of ASN1_INTEGER_cmp
// count as one argument. The names are the symbols that calls end at, not always those written in
// the calling code: OPENSSL_free() expands to CRYPTO_free() with a file and line, and
// sk_X509_num() ends in OPENSSL_sk_num(). For a new entry, take the name that the linker reports.
ONDEMAND_FORWARD(libcrypto, const ASN1_ITEM*, ASN1_ANY_it, (void), ())
ONDEMAND_FORWARD(libcrypto, void, ASN1_BIT_STRING_free, (ASN1_BIT_STRING * a), (a))
ONDEMAND_FORWARD(libcrypto, const ASN1_ITEM*, ASN1_BIT_STRING_it, (void), ())
ONDEMAND_FORWARD(libcrypto, int, ASN1_INTEGER_cmp, (const ASN1_INTEGER* x, const ASN1_INTEGER* y),
                 (x, y))
ONDEMAND_FORWARD(libcrypto, void, ASN1_INTEGER_free, (ASN1_INTEGER * a), (a))
ONDEMAND_FORWARD(libcrypto, long, ASN1_INTEGER_get, (const ASN1_INTEGER* a), (a))
ONDEMAND_FORWARD(libcrypto, const ASN1_ITEM*, ASN1_INTEGER_it, (void), ())
ONDEMAND_FORWARD(libcrypto, void, ASN1_OBJECT_free, (ASN1_OBJECT * a), (a))
ONDEMAND_FORWARD(libcrypto, void, ASN1_STRING_free, (ASN1_STRING * a), (a))
ONDEMAND_FORWARD(libcrypto, const unsigned char*, ASN1_STRING_get0_data, (const ASN1_STRING* x),
                 (x))
ONDEMAND_FORWARD(libcrypto, int, ASN1_STRING_length, (const ASN1_STRING* x), (x))
ONDEMAND_FORWARD(libcrypto, ASN1_STRING*, ASN1_STRING_new, (void), ())
ONDEMAND_FORWARD(libcrypto, int, ASN1_STRING_set, (ASN1_STRING * str, const void* data, int len),
                 (str, data, len))
ONDEMAND_FORWARD(libcrypto, int, ASN1_TIME_cmp_time_t, (const ASN1_TIME* s, time_t t), (s, t))
ONDEMAND_FORWARD(libcrypto, void, ASN1_TIME_free, (ASN1_TIME * a), (a))
ONDEMAND_FORWARD(libcrypto, int, ASN1_TIME_to_tm, (const ASN1_TIME* s, struct tm* tm), (s, tm))
ONDEMAND_FORWARD(libcrypto, void, ASN1_TYPE_free, (ASN1_TYPE * a), (a))
ONDEMAND_FORWARD(libcrypto, ASN1_TYPE*, ASN1_TYPE_new, (void), ())
ONDEMAND_FORWARD(libcrypto, void, ASN1_TYPE_set, (ASN1_TYPE * a, int type, void* value),
                 (a, type, value))
ONDEMAND_FORWARD(libcrypto, int, ASN1_get_object,
                 (const unsigned char** pp, long* plength, int* ptag, int* pclass, long omax),
                 (pp, plength, ptag, pclass, omax))
ONDEMAND_FORWARD(libcrypto, ASN1_VALUE*, ASN1_item_d2i,
                 (ASN1_VALUE * *val, const unsigned char** in, long len, const ASN1_ITEM* it),
                 (val, in, len, it))
ONDEMAND_FORWARD(libcrypto, void, ASN1_item_free, (ASN1_VALUE * val, const ASN1_ITEM* it),
                 (val, it))
ONDEMAND_FORWARD(libcrypto, int, ASN1_item_verify_ex,
                 (const ASN1_ITEM* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                  const void* data, const ASN1_OCTET_STRING* id, EVP_PKEY* pkey,
                  OSSL_LIB_CTX* libctx, const char* propq),
                 (it, alg, signature, data, id, pkey, libctx, propq))
ONDEMAND_FORWARD(libcrypto, long, BIO_ctrl, (BIO * bp, int cmd, long larg, void* parg),
                 (bp, cmd, larg, parg))
ONDEMAND_FORWARD(libcrypto, const BIO_METHOD*, BIO_f_md, (void), ())
ONDEMAND_FORWARD(libcrypto, int, BIO_free, (BIO * a), (a))
ONDEMAND_FORWARD(libcrypto, void, BIO_free_all, (BIO * a), (a))
ONDEMAND_FORWARD(libcrypto, BIO*, BIO_new, (const BIO_METHOD* type), (type))
ONDEMAND_FORWARD(libcrypto, BIO*, BIO_new_fd, (int fd, int close_flag), (fd, close_flag))
ONDEMAND_FORWARD(libcrypto, BIO*, BIO_new_file, (const char* filename, const char* mode),
                 (filename, mode))
ONDEMAND_FORWARD(libcrypto, BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))
ONDEMAND_FORWARD(libcrypto, BIO*, BIO_push, (BIO * b, BIO* append), (b, append))
ONDEMAND_FORWARD(libcrypto, int, BIO_read, (BIO * b, void* data, int dlen), (b, data, dlen))
ONDEMAND_FORWARD(libcrypto, const BIO_METHOD*, BIO_s_mem, (void), ())
ONDEMAND_FORWARD(libcrypto, const BIO_METHOD*, BIO_s_null, (void), ())
ONDEMAND_FORWARD(libcrypto, int, BIO_write, (BIO * b, const void* data, int dlen), (b, data, dlen))
ONDEMAND_FORWARD(libcrypto, void, CMS_ContentInfo_free, (CMS_ContentInfo * a), (a))
ONDEMAND_FORWARD(libcrypto, CMS_ContentInfo*, CMS_ContentInfo_new, (void), ())
ONDEMAND_FORWARD(libcrypto, int, CMS_SignedData_init, (CMS_ContentInfo * cms), (cms))
ONDEMAND_FORWARD(libcrypto, int, CMS_SignerInfo_cert_cmp, (CMS_SignerInfo * si, X509* cert),
                 (si, cert))
ONDEMAND_FORWARD(libcrypto, void, CMS_SignerInfo_get0_algs,
                 (CMS_SignerInfo * si, EVP_PKEY** pk, X509** signer, X509_ALGOR** pdig,
                  X509_ALGOR** psig),
                 (si, pk, signer, pdig, psig))
ONDEMAND_FORWARD(libcrypto, ASN1_OCTET_STRING*, CMS_SignerInfo_get0_signature,
                 (CMS_SignerInfo * si), (si))
ONDEMAND_FORWARD(libcrypto, int, CMS_SignerInfo_verify, (CMS_SignerInfo * si), (si))
ONDEMAND_FORWARD(libcrypto, int, CMS_SignerInfo_verify_content, (CMS_SignerInfo * si, BIO* chain),
                 (si, chain))
ONDEMAND_FORWARD(libcrypto, CMS_SignerInfo*, CMS_add1_signer,
                 (CMS_ContentInfo * cms, X509* signer, EVP_PKEY* pk, const EVP_MD* md,
                  unsigned int flags),
                 (cms, signer, pk, md, flags))
ONDEMAND_FORWARD(libcrypto, STACK_OF(CMS_SignerInfo) *, CMS_get0_SignerInfos,
                 (CMS_ContentInfo * cms), (cms))
ONDEMAND_FORWARD(libcrypto, const ASN1_OBJECT*, CMS_get0_eContentType, (CMS_ContentInfo * cms),
                 (cms))
ONDEMAND_FORWARD(libcrypto, STACK_OF(X509) *, CMS_get1_certs, (CMS_ContentInfo * cms), (cms))
ONDEMAND_FORWARD(libcrypto, int, CMS_set1_eContentType,
                 (CMS_ContentInfo * cms, const ASN1_OBJECT* oid), (cms, oid))
ONDEMAND_FORWARD(libcrypto, int, CMS_set1_signers_certs,
                 (CMS_ContentInfo * cms, STACK_OF(X509) * certs, unsigned int flags),
                 (cms, certs, flags))
ONDEMAND_FORWARD(libcrypto, CMS_ContentInfo*, CMS_sign,
                 (X509 * signcert, EVP_PKEY* pkey, STACK_OF(X509) * certs, BIO* data,
                  unsigned int flags),
                 (signcert, pkey, certs, data, flags))
ONDEMAND_FORWARD(libcrypto, int, CMS_signed_add1_attr_by_NID,
                 (CMS_SignerInfo * si, int nid, int type, const void* bytes, int len),
                 (si, nid, type, bytes, len))
ONDEMAND_FORWARD(libcrypto, X509_ATTRIBUTE*, CMS_signed_delete_attr, (CMS_SignerInfo * si, int loc),
                 (si, loc))
ONDEMAND_FORWARD(libcrypto, void*, CMS_signed_get0_data_by_OBJ,
                 (const CMS_SignerInfo* si, const ASN1_OBJECT* oid, int lastpos, int type),
                 (si, oid, lastpos, type))
ONDEMAND_FORWARD(libcrypto, X509_ATTRIBUTE*, CMS_signed_get_attr,
                 (const CMS_SignerInfo* si, int loc), (si, loc))
ONDEMAND_FORWARD(libcrypto, int, CMS_signed_get_attr_by_NID,
                 (const CMS_SignerInfo* si, int nid, int lastpos), (si, nid, lastpos))
ONDEMAND_FORWARD(libcrypto, int, CMS_signed_get_attr_count, (const CMS_SignerInfo* si), (si))
ONDEMAND_FORWARD(libcrypto, X509_ATTRIBUTE*, CMS_unsigned_get_attr,
                 (const CMS_SignerInfo* si, int loc), (si, loc))
ONDEMAND_FORWARD(libcrypto, int, CMS_unsigned_get_attr_by_NID,
                 (const CMS_SignerInfo* si, int nid, int lastpos), (si, nid, lastpos))
ONDEMAND_FORWARD(libcrypto, void, CRYPTO_free, (void* ptr, const char* file, int line),
                 (ptr, file, line))
ONDEMAND_FORWARD(libcrypto, int, CRYPTO_memcmp, (const void* in_a, const void* in_b, size_t len),
                 (in_a, in_b, len))
ONDEMAND_FORWARD(libcrypto, void, DES_ede3_cbc_encrypt,
                 (const unsigned char* input, unsigned char* output, long length,
                  DES_key_schedule* ks1, DES_key_schedule* ks2, DES_key_schedule* ks3,
                  DES_cblock* ivec, int enc),
                 (input, output, length, ks1, ks2, ks3, ivec, enc))
ONDEMAND_FORWARD(libcrypto, void, DES_set_key_unchecked,
                 (const_DES_cblock * key, DES_key_schedule* schedule), (key, schedule))
ONDEMAND_FORWARD(libcrypto, void, ERR_clear_error, (void), ())
ONDEMAND_FORWARD(libcrypto, unsigned long, ERR_peek_last_error, (void), ())
ONDEMAND_FORWARD(libcrypto, int, ERR_pop_to_mark, (void), ())
ONDEMAND_FORWARD(libcrypto, int, ERR_set_mark, (void), ())
ONDEMAND_FORWARD(libcrypto, void, ESS_SIGNING_CERT_V2_free, (ESS_SIGNING_CERT_V2 * a), (a))
ONDEMAND_FORWARD(libcrypto, void, ESS_SIGNING_CERT_free, (ESS_SIGNING_CERT * a), (a))
ONDEMAND_FORWARD(libcrypto, int, EVP_DecodeFinal,
                 (EVP_ENCODE_CTX * ctx, unsigned char* out, int* outl), (ctx, out, outl))
ONDEMAND_FORWARD(libcrypto, void, EVP_DecodeInit, (EVP_ENCODE_CTX * ctx), (ctx))
ONDEMAND_FORWARD(libcrypto, int, EVP_DecodeUpdate,
                 (EVP_ENCODE_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in,
                  int inl),
                 (ctx, out, outl, in, inl))
ONDEMAND_FORWARD(libcrypto, int, EVP_Digest,
                 (const void* data, size_t count, unsigned char* md, unsigned int* size,
                  const EVP_MD* type, ENGINE* impl),
                 (data, count, md, size, type, impl))
ONDEMAND_FORWARD(libcrypto, int, EVP_DigestFinal_ex,
                 (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s))
ONDEMAND_FORWARD(libcrypto, int, EVP_DigestInit_ex,
                 (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
ONDEMAND_FORWARD(libcrypto, int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt),
                 (ctx, d, cnt))
ONDEMAND_FORWARD(libcrypto, int, EVP_DigestVerify,
                 (EVP_MD_CTX * ctx, const unsigned char* sigret, size_t siglen,
                  const unsigned char* tbs, size_t tbslen),
                 (ctx, sigret, siglen, tbs, tbslen))
ONDEMAND_FORWARD(libcrypto, int, EVP_DigestVerifyInit,
                 (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e,
                  EVP_PKEY* pkey),
                 (ctx, pctx, type, e, pkey))
ONDEMAND_FORWARD(libcrypto, void, EVP_ENCODE_CTX_free, (EVP_ENCODE_CTX * ctx), (ctx))
ONDEMAND_FORWARD(libcrypto, EVP_ENCODE_CTX*, EVP_ENCODE_CTX_new, (void), ())
ONDEMAND_FORWARD(libcrypto, int, EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n),
                 (t, f, n))
ONDEMAND_FORWARD(libcrypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
ONDEMAND_FORWARD(libcrypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
ONDEMAND_FORWARD(libcrypto, int, EVP_MD_get_type, (const EVP_MD* md), (md))
ONDEMAND_FORWARD(libcrypto, void, EVP_PKEY_CTX_free, (EVP_PKEY_CTX * ctx), (ctx))
ONDEMAND_FORWARD(libcrypto, EVP_PKEY_CTX*, EVP_PKEY_CTX_new, (EVP_PKEY * pkey, ENGINE* e),
                 (pkey, e))
ONDEMAND_FORWARD(libcrypto, int, EVP_PKEY_CTX_set_rsa_mgf1_md,
                 (EVP_PKEY_CTX * ctx, const EVP_MD* md), (ctx, md))
ONDEMAND_FORWARD(libcrypto, int, EVP_PKEY_CTX_set_rsa_padding, (EVP_PKEY_CTX * ctx, int pad_mode),
                 (ctx, pad_mode))
ONDEMAND_FORWARD(libcrypto, int, EVP_PKEY_CTX_set_rsa_pss_saltlen,
                 (EVP_PKEY_CTX * ctx, int saltlen), (ctx, saltlen))
ONDEMAND_FORWARD(libcrypto, int, EVP_PKEY_get_base_id, (const EVP_PKEY* pkey), (pkey))
ONDEMAND_FORWARD(libcrypto, int, EVP_PKEY_get_size, (const EVP_PKEY* pkey), (pkey))
ONDEMAND_FORWARD(libcrypto, int, EVP_PKEY_verify,
                 (EVP_PKEY_CTX * ctx, const unsigned char* sig, size_t siglen,
                  const unsigned char* tbs, size_t tbslen),
                 (ctx, sig, siglen, tbs, tbslen))
ONDEMAND_FORWARD(libcrypto, int, EVP_PKEY_verify_init, (EVP_PKEY_CTX * ctx), (ctx))
ONDEMAND_FORWARD(libcrypto, const EVP_MD*, EVP_get_digestbyname, (const char* name), (name))
ONDEMAND_FORWARD(libcrypto, const EVP_MD*, EVP_sha1, (void), ())
ONDEMAND_FORWARD(libcrypto, const EVP_MD*, EVP_sha256, (void), ())
ONDEMAND_FORWARD(libcrypto, int, OBJ_find_sigid_algs, (int signid, int* pdig_nid, int* ppkey_nid),
                 (signid, pdig_nid, ppkey_nid))
ONDEMAND_FORWARD(libcrypto, ASN1_OBJECT*, OBJ_nid2obj, (int n), (n))
ONDEMAND_FORWARD(libcrypto, const char*, OBJ_nid2sn, (int n), (n))
ONDEMAND_FORWARD(libcrypto, int, OBJ_obj2nid, (const ASN1_OBJECT* o), (o))
ONDEMAND_FORWARD(libcrypto, int, OPENSSL_atexit, (void (*handler)(void)), (handler))
ONDEMAND_FORWARD(libcrypto, void, OPENSSL_cleanse, (void* ptr, size_t len), (ptr, len))
ONDEMAND_FORWARD(libcrypto, void, OPENSSL_sk_free, (OPENSSL_STACK * st), (st))
ONDEMAND_FORWARD(libcrypto, OPENSSL_STACK*, OPENSSL_sk_new_null, (void), ())
ONDEMAND_FORWARD(libcrypto, int, OPENSSL_sk_num, (const OPENSSL_STACK* st), (st))
ONDEMAND_FORWARD(libcrypto, void, OPENSSL_sk_pop_free, (OPENSSL_STACK * st, void (*func)(void*)),
                 (st, func))
ONDEMAND_FORWARD(libcrypto, int, OPENSSL_sk_push, (OPENSSL_STACK * st, const void* data),
                 (st, data))
ONDEMAND_FORWARD(libcrypto, void*, OPENSSL_sk_value, (const OPENSSL_STACK* st, int i), (st, i))
ONDEMAND_FORWARD(libcrypto, int, OSSL_ESS_check_signing_certs,
                 (const ESS_SIGNING_CERT* ss, const ESS_SIGNING_CERT_V2* ssv2,
                  const STACK_OF(X509) * chain, int require_signing_cert),
                 (ss, ssv2, chain, require_signing_cert))
ONDEMAND_FORWARD(libcrypto, void, OSSL_LIB_CTX_free, (OSSL_LIB_CTX * arg0), (arg0))
ONDEMAND_FORWARD(libcrypto, OSSL_LIB_CTX*, OSSL_LIB_CTX_new, (void), ())
ONDEMAND_FORWARD(libcrypto, OSSL_PROVIDER*, OSSL_PROVIDER_load,
                 (OSSL_LIB_CTX * arg0, const char* name), (arg0, name))
ONDEMAND_FORWARD(libcrypto, int, OSSL_PROVIDER_unload, (OSSL_PROVIDER * prov), (prov))
ONDEMAND_FORWARD(libcrypto, X509*, PEM_read_bio_X509,
                 (BIO * out, X509** x, pem_password_cb* cb, void* u), (out, x, cb, u))
ONDEMAND_FORWARD(libcrypto, int, PEM_write_bio_X509, (BIO * out, const X509* x), (out, x))
ONDEMAND_FORWARD(libcrypto, int, RAND_bytes, (unsigned char* buf, int num), (buf, num))
ONDEMAND_FORWARD(libcrypto, void, RSA_PSS_PARAMS_free, (RSA_PSS_PARAMS * a), (a))
ONDEMAND_FORWARD(libcrypto, unsigned char*, SHA256,
                 (const unsigned char* d, size_t n, unsigned char* md), (d, n, md))
ONDEMAND_FORWARD(libcrypto, int, X509_ALGOR_cmp, (const X509_ALGOR* a, const X509_ALGOR* b), (a, b))
ONDEMAND_FORWARD(libcrypto, void, X509_ALGOR_free, (X509_ALGOR * a), (a))
ONDEMAND_FORWARD(libcrypto, void, X509_ALGOR_get0,
                 (const ASN1_OBJECT** paobj, int* pptype, const void** ppval,
                  const X509_ALGOR* algor),
                 (paobj, pptype, ppval, algor))
ONDEMAND_FORWARD(libcrypto, const ASN1_ITEM*, X509_ALGOR_it, (void), ())
ONDEMAND_FORWARD(libcrypto, int, X509_ATTRIBUTE_count, (const X509_ATTRIBUTE* attr), (attr))
ONDEMAND_FORWARD(libcrypto, void, X509_ATTRIBUTE_free, (X509_ATTRIBUTE * a), (a))
ONDEMAND_FORWARD(libcrypto, ASN1_TYPE*, X509_ATTRIBUTE_get0_type, (X509_ATTRIBUTE * attr, int idx),
                 (attr, idx))
ONDEMAND_FORWARD(libcrypto, const ASN1_ITEM*, X509_EXTENSION_it, (void), ())
ONDEMAND_FORWARD(libcrypto, ASN1_STRING*, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY* ne),
                 (ne))
ONDEMAND_FORWARD(libcrypto, int, X509_NAME_cmp, (const X509_NAME* a, const X509_NAME* b), (a, b))
ONDEMAND_FORWARD(libcrypto, void, X509_NAME_free, (X509_NAME * a), (a))
ONDEMAND_FORWARD(libcrypto, X509_NAME_ENTRY*, X509_NAME_get_entry, (const X509_NAME* name, int loc),
                 (name, loc))
ONDEMAND_FORWARD(libcrypto, int, X509_NAME_get_index_by_NID,
                 (const X509_NAME* name, int nid, int lastpos), (name, nid, lastpos))
ONDEMAND_FORWARD(libcrypto, int, X509_NAME_get_text_by_NID,
                 (const X509_NAME* name, int nid, char* buf, int len), (name, nid, buf, len))
ONDEMAND_FORWARD(libcrypto, unsigned long, X509_NAME_hash_ex,
                 (const X509_NAME* x, OSSL_LIB_CTX* libctx, const char* propq, int* ok),
                 (x, libctx, propq, ok))
ONDEMAND_FORWARD(libcrypto, const ASN1_ITEM*, X509_NAME_it, (void), ())
ONDEMAND_FORWARD(libcrypto, char*, X509_NAME_oneline, (const X509_NAME* a, char* buf, int size),
                 (a, buf, size))
ONDEMAND_FORWARD(libcrypto, int, X509_NAME_print_ex,
                 (BIO * out, const X509_NAME* nm, int indent, unsigned long flags),
                 (out, nm, indent, flags))
ONDEMAND_FORWARD(libcrypto, const ASN1_ITEM*, X509_VAL_it, (void), ())
ONDEMAND_FORWARD(libcrypto, int, X509_cmp, (const X509* a, const X509* b), (a, b))
ONDEMAND_FORWARD(libcrypto, int, X509_cmp_time, (const ASN1_TIME* s, time_t* t), (s, t))
ONDEMAND_FORWARD(libcrypto, void, X509_free, (X509 * a), (a))
ONDEMAND_FORWARD(libcrypto, const ASN1_TIME*, X509_get0_notAfter, (const X509* x), (x))
ONDEMAND_FORWARD(libcrypto, const ASN1_TIME*, X509_get0_notBefore, (const X509* x), (x))
ONDEMAND_FORWARD(libcrypto, EVP_PKEY*, X509_get0_pubkey, (const X509* x), (x))
ONDEMAND_FORWARD(libcrypto, const ASN1_INTEGER*, X509_get0_serialNumber, (const X509* x), (x))
ONDEMAND_FORWARD(libcrypto, void*, X509_get_ext_d2i, (const X509* x, int nid, int* crit, int* idx),
                 (x, nid, crit, idx))
ONDEMAND_FORWARD(libcrypto, X509_NAME*, X509_get_issuer_name, (const X509* a), (a))
ONDEMAND_FORWARD(libcrypto, uint32_t, X509_get_key_usage, (X509 * x), (x))
ONDEMAND_FORWARD(libcrypto, X509_NAME*, X509_get_subject_name, (const X509* a), (a))
ONDEMAND_FORWARD(libcrypto, ASN1_TIME*, X509_gmtime_adj, (ASN1_TIME * s, long adj), (s, adj))
ONDEMAND_FORWARD(libcrypto, X509*, X509_new_ex, (OSSL_LIB_CTX * libctx, const char* propq),
                 (libctx, propq))
ONDEMAND_FORWARD(libcrypto, int, X509_print_ex,
                 (BIO * bp, X509* x, unsigned long nmflag, unsigned long cflag),
                 (bp, x, nmflag, cflag))
ONDEMAND_FORWARD(libcrypto, unsigned long, X509_subject_name_hash, (X509 * x), (x))
ONDEMAND_FORWARD(libcrypto, int, X509_up_ref, (X509 * x), (x))
ONDEMAND_FORWARD(libcrypto, int, X509_verify, (X509 * a, EVP_PKEY* r), (a, r))
ONDEMAND_FORWARD(libcrypto, ASN1_INTEGER*, d2i_ASN1_INTEGER,
                 (ASN1_INTEGER * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, ASN1_OBJECT*, d2i_ASN1_OBJECT,
                 (ASN1_OBJECT * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, CMS_ContentInfo*, d2i_CMS_ContentInfo,
                 (CMS_ContentInfo * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, ESS_SIGNING_CERT*, d2i_ESS_SIGNING_CERT,
                 (ESS_SIGNING_CERT * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, ESS_SIGNING_CERT_V2*, d2i_ESS_SIGNING_CERT_V2,
                 (ESS_SIGNING_CERT_V2 * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, RSA_PSS_PARAMS*, d2i_RSA_PSS_PARAMS,
                 (RSA_PSS_PARAMS * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, X509*, d2i_X509, (X509 * *a, const unsigned char** in, long len),
                 (a, in, len))
ONDEMAND_FORWARD(libcrypto, X509_ALGOR*, d2i_X509_ALGOR,
                 (X509_ALGOR * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, X509_NAME*, d2i_X509_NAME,
                 (X509_NAME * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, int, i2d_ASN1_INTEGER, (const ASN1_INTEGER* a, unsigned char** out),
                 (a, out))
ONDEMAND_FORWARD(libcrypto, int, i2d_ASN1_OBJECT, (const ASN1_OBJECT* a, unsigned char** pp),
                 (a, pp))
ONDEMAND_FORWARD(libcrypto, int, i2d_ASN1_TIME, (const ASN1_TIME* a, unsigned char** out), (a, out))
ONDEMAND_FORWARD(libcrypto, int, i2d_CMS_ContentInfo,
                 (const CMS_ContentInfo* a, unsigned char** out), (a, out))
ONDEMAND_FORWARD(libcrypto, int, i2d_X509, (const X509* a, unsigned char** out), (a, out))
ONDEMAND_FORWARD(libcrypto, int, i2d_X509_ATTRIBUTE, (const X509_ATTRIBUTE* a, unsigned char** out),
                 (a, out))
ONDEMAND_FORWARD(libcrypto, int, i2d_X509_NAME, (const X509_NAME* a, unsigned char** out), (a, out))

// The verification library's revocation check: CRLs, OCSP, the extensions
// that name them.
ONDEMAND_FORWARD(libcrypto, void, ASN1_ENUMERATED_free, (ASN1_ENUMERATED * a), (a))
ONDEMAND_FORWARD(libcrypto, long, ASN1_ENUMERATED_get, (const ASN1_ENUMERATED* a), (a))
ONDEMAND_FORWARD(libcrypto, void, AUTHORITY_INFO_ACCESS_free, (AUTHORITY_INFO_ACCESS * a), (a))
ONDEMAND_FORWARD(libcrypto, void, CRL_DIST_POINTS_free, (CRL_DIST_POINTS * a), (a))
ONDEMAND_FORWARD(libcrypto, int, EVP_DecodeBlock, (unsigned char* t, const unsigned char* f, int n),
                 (t, f, n))
ONDEMAND_FORWARD(libcrypto, void*, GENERAL_NAME_get0_value, (const GENERAL_NAME* a, int* ptype),
                 (a, ptype))
ONDEMAND_FORWARD(libcrypto, void, ISSUING_DIST_POINT_free, (ISSUING_DIST_POINT * a), (a))
ONDEMAND_FORWARD(libcrypto, void, OCSP_BASICRESP_free, (OCSP_BASICRESP * a), (a))
ONDEMAND_FORWARD(libcrypto, OCSP_CERTID*, OCSP_CERTID_dup, (const OCSP_CERTID* a), (a))
ONDEMAND_FORWARD(libcrypto, void, OCSP_CERTID_free, (OCSP_CERTID * a), (a))
ONDEMAND_FORWARD(libcrypto, void, OCSP_REQUEST_free, (OCSP_REQUEST * a), (a))
ONDEMAND_FORWARD(libcrypto, OCSP_REQUEST*, OCSP_REQUEST_new, (void), ())
ONDEMAND_FORWARD(libcrypto, void, OCSP_RESPONSE_free, (OCSP_RESPONSE * a), (a))
ONDEMAND_FORWARD(libcrypto, int, OCSP_basic_verify,
                 (OCSP_BASICRESP * bs, STACK_OF(X509) * certs, X509_STORE* st, unsigned long flags),
                 (bs, certs, st, flags))
ONDEMAND_FORWARD(libcrypto, OCSP_CERTID*, OCSP_cert_to_id,
                 (const EVP_MD* dgst, const X509* subject, const X509* issuer),
                 (dgst, subject, issuer))
ONDEMAND_FORWARD(libcrypto, int, OCSP_check_nonce, (OCSP_REQUEST * req, OCSP_BASICRESP* bs),
                 (req, bs))
ONDEMAND_FORWARD(libcrypto, int, OCSP_check_validity,
                 (ASN1_GENERALIZEDTIME * thisupd, ASN1_GENERALIZEDTIME* nextupd, long sec,
                  long maxsec),
                 (thisupd, nextupd, sec, maxsec))
ONDEMAND_FORWARD(libcrypto, OCSP_ONEREQ*, OCSP_request_add0_id,
                 (OCSP_REQUEST * req, OCSP_CERTID* cid), (req, cid))
ONDEMAND_FORWARD(libcrypto, int, OCSP_request_add1_nonce,
                 (OCSP_REQUEST * req, unsigned char* val, int len), (req, val, len))
ONDEMAND_FORWARD(libcrypto, int, OCSP_resp_find_status,
                 (OCSP_BASICRESP * bs, OCSP_CERTID* id, int* status, int* reason,
                  ASN1_GENERALIZEDTIME** revtime, ASN1_GENERALIZEDTIME** thisupd,
                  ASN1_GENERALIZEDTIME** nextupd),
                 (bs, id, status, reason, revtime, thisupd, nextupd))
ONDEMAND_FORWARD(libcrypto, int, OCSP_resp_get0_signer,
                 (OCSP_BASICRESP * bs, X509** signer, STACK_OF(X509) * extra_certs),
                 (bs, signer, extra_certs))
ONDEMAND_FORWARD(libcrypto, OCSP_BASICRESP*, OCSP_response_get1_basic, (OCSP_RESPONSE * resp),
                 (resp))
ONDEMAND_FORWARD(libcrypto, int, OCSP_response_status, (OCSP_RESPONSE * resp), (resp))
ONDEMAND_FORWARD(libcrypto, const char*, OCSP_response_status_str, (long s), (s))
ONDEMAND_FORWARD(libcrypto, X509_CRL*, PEM_read_bio_X509_CRL,
                 (BIO * out, X509_CRL** x, pem_password_cb* cb, void* u), (out, x, cb, u))
ONDEMAND_FORWARD(libcrypto, void, X509_CRL_free, (X509_CRL * a), (a))
ONDEMAND_FORWARD(libcrypto, int, X509_CRL_get_ext_by_NID, (const X509_CRL* x, int nid, int lastpos),
                 (x, nid, lastpos))
ONDEMAND_FORWARD(libcrypto, void*, X509_CRL_get_ext_d2i,
                 (const X509_CRL* x, int nid, int* crit, int* idx), (x, nid, crit, idx))
ONDEMAND_FORWARD(libcrypto, int, X509_CRL_get0_by_cert,
                 (X509_CRL * crl, X509_REVOKED** ret, X509* x), (crl, ret, x))
ONDEMAND_FORWARD(libcrypto, const ASN1_TIME*, X509_CRL_get0_lastUpdate, (const X509_CRL* crl),
                 (crl))
ONDEMAND_FORWARD(libcrypto, const ASN1_TIME*, X509_CRL_get0_nextUpdate, (const X509_CRL* crl),
                 (crl))
ONDEMAND_FORWARD(libcrypto, X509_NAME*, X509_CRL_get_issuer, (const X509_CRL* crl), (crl))
ONDEMAND_FORWARD(libcrypto, int, X509_CRL_verify, (X509_CRL * a, EVP_PKEY* r), (a, r))
ONDEMAND_FORWARD(libcrypto, const ASN1_TIME*, X509_REVOKED_get0_revocationDate,
                 (const X509_REVOKED* x), (x))
ONDEMAND_FORWARD(libcrypto, void*, X509_REVOKED_get_ext_d2i,
                 (const X509_REVOKED* x, int nid, int* crit, int* idx), (x, nid, crit, idx))
ONDEMAND_FORWARD(libcrypto, void, X509_STORE_free, (X509_STORE * v), (v))
ONDEMAND_FORWARD(libcrypto, X509_STORE*, X509_STORE_new, (void), ())
ONDEMAND_FORWARD(libcrypto, int, X509_check_ca, (X509 * cert), (cert))
ONDEMAND_FORWARD(libcrypto, int, X509_check_issued, (X509 * issuer, X509* subject),
                 (issuer, subject))
ONDEMAND_FORWARD(libcrypto, int, X509_cmp_current_time, (const ASN1_TIME* s), (s))
ONDEMAND_FORWARD(libcrypto, int, X509_digest,
                 (const X509* data, const EVP_MD* type, unsigned char* md, unsigned int* len),
                 (data, type, md, len))
ONDEMAND_FORWARD(libcrypto, uint32_t, X509_get_extended_key_usage, (X509 * x), (x))
ONDEMAND_FORWARD(libcrypto, uint32_t, X509_get_extension_flags, (X509 * x), (x))
ONDEMAND_FORWARD(libcrypto, unsigned long, X509_issuer_name_hash, (X509 * a), (a))
ONDEMAND_FORWARD(libcrypto, OCSP_RESPONSE*, d2i_OCSP_RESPONSE,
                 (OCSP_RESPONSE * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, X509_CRL*, d2i_X509_CRL,
                 (X509_CRL * *a, const unsigned char** in, long len), (a, in, len))
ONDEMAND_FORWARD(libcrypto, int, i2d_OCSP_REQUEST, (const OCSP_REQUEST* a, unsigned char** out),
                 (a, out))
ONDEMAND_FORWARD(libcrypto, int, i2d_X509_CRL, (const X509_CRL* a, unsigned char** out), (a, out))
