/*
 * Reads the certificates of the reader's devices and lists those fit for signing first.
 * readSigningCertificates turns each certData record and its slot into a DeviceCertificate;
 * signatureCount then gives the length of the leading nonRepudiation group, and useTokenOf selects
 * the slot a chosen certificate came from.
 */
#include "cardlib/device/signingkeys.h"

#include <algorithm>
#include <cstring>

namespace kv::device {

namespace {

constexpr unsigned int kNonRepudiation = 0x40;

DeviceCertificate certificateOf(certData& record, unsigned long slot)
{
    DeviceCertificate cert;
    cert.slot = slot;
    // The record's identifier and name are zero-filled after their bytes.
    const char* id = reinterpret_cast<const char*>(record.id);
    // strnlen stops at the first zero byte, or at the field's size when the identifier fills it.
    cert.id.assign(id, strnlen(id, sizeof record.id));
    cert.der.assign(record.value, record.value + record.valueLen);
    cert.commonName.assign(record.subjectCN, strnlen(record.subjectCN, sizeof record.subjectCN));
    cert.nonRepudiation = kvIsNonRepudiation(record.value, static_cast<long>(record.valueLen)) == 1;
    cert.qualified = qualifiedSignature(record);
    return cert;
}

} // namespace

bool qualifiedSignature(const certData& record)
{
    // Both are needed: a trusted record without the 0x40 bit is not qualified.
    return record.trusted != 0 && (record.keyUsage & kNonRepudiation) != 0;
}

Outcome readSigningCertificates(std::vector<DeviceCertificate>& certs)
{
    std::vector<certData> records;
    std::vector<unsigned long> recordSlots;
    if (const int rc = kvReadReaderCerts(records, &recordSlots); rc != 0)
        return outcomeOf(rc);
    // Cleared only after a successful read, so a failure leaves the caller's list as it was.
    certs.clear();
    for (std::size_t i = 0; i < records.size(); ++i)
        certs.push_back(certificateOf(records[i], recordSlots[i]));
    // Stable, so each group keeps the order in which the records were read.
    std::stable_partition(certs.begin(), certs.end(),
                          [](const DeviceCertificate& cert) { return cert.nonRepudiation; });
    return {};
}

std::size_t signatureCount(const std::vector<DeviceCertificate>& certs)
{
    return static_cast<std::size_t>(
        std::count_if(certs.begin(), certs.end(),
                      [](const DeviceCertificate& cert) { return cert.nonRepudiation; }));
}

Outcome useTokenOf(const DeviceCertificate& cert)
{
    return outcomeOf(kvUseSlot(cert.slot));
}

} // namespace kv::device
