/*
 * Maps the numeric reason of a revocation, such as the one ocspStatus() reads, to the Italian
 * words revocationText() shows in parentheses after the date.
 */
#include "revocationreason.h"

namespace trevel {

std::string revocationReasonText(int code)
{
    switch (code) {
    case 1:
        return "chiave compromessa";
    case 2:
        return "autorità di certificazione compromessa";
    case 3:
        return "cambio di affiliazione";
    case 4:
        return "certificato sostituito";
    case 5:
        return "cessazione dell'attività";
    case 6:
        return "certificato sospeso";
    case 8:
        return "tolto dalla lista";
    case 9:
        return "privilegio ritirato";
    case 10:
        return "autorità di attributo compromessa";
    // Also taken for -1, which ocspStatus() holds when the responder gives no reason; the empty
    // string makes revocationText() drop the parentheses.
    default:
        return {};
    }
}

} // namespace trevel
