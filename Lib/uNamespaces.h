// The namespace URIs that the intake and the couplings share: the published
// standard ones and those on the maker's own host. One fixed value each.
#pragma once

namespace korm_ns {

inline constexpr const char* SoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* XmlSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* XmlSchema = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* XMime = "http://www.w3.org/2005/05/xmlmime";
inline constexpr const char* XopInclude = "http://www.w3.org/2004/08/xop/include";
// WS-Addressing "none" of the service platform that the case store runs on.
inline constexpr const char* WsAddressingNone = "http://schemas.microsoft.com/ws/2005/05/addressing/none";

// StUF 03.01 and the StUF-ZKN / StUF-BG 03.10 sector models.
inline constexpr const char* StUF = "http://www.egem.nl/StUF/StUF0301";
inline constexpr const char* ZKN = "http://www.egem.nl/StUF/sector/zkn/0310";
inline constexpr const char* BG = "http://www.egem.nl/StUF/sector/bg/0310";
// StUF 02.04 and the StUF-BG 02.04 sector model, which the person
// registry's own services speak; the StUF root is their SOAP action.
inline constexpr const char* StUF0204 = "http://www.egem.nl/StUF/StUF0204";
inline constexpr const char* BG0204 = "http://www.egem.nl/StUF/sector/bg/0204";
inline constexpr const char* StUFRoot = "http://www.egem.nl/StUF";
// What a declared URI must contain to count as the StUF, ZKN or BG
// namespace of some version.
inline constexpr const char* StUFBase = "http://www.egem.nl/StUF/StUF";
inline constexpr const char* ZKNBase = "http://www.egem.nl/StUF/sector/zkn";
inline constexpr const char* BGBase = "http://www.egem.nl/StUF/sector/bg";

// The maker's host, and the details of the maker's generic fault on it.
inline constexpr const char* MakerHost = "http://www.qvsoftware.nl";
inline constexpr const char* FaultDetails = "http://www.qvsoftware.nl/SOAP/faultDetails";

}  // namespace korm_ns
