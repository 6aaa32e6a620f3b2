// The namespace URIs of the intake's messages, answers and faults: one fixed
// value each, used everywhere the intake writes or checks them.
#pragma once

namespace intake_ns {

// Front office: applications and their answers and faults.
inline constexpr const char* FrontOffice = "http://schemas.korm.nl/schemas/horeca/1.0/";
// The identify-response of monitoring.
inline constexpr const char* Identify = "http://schemas.korm.nl/schemas/identify/1.0/";
// The details of the maker's generic fault.
inline constexpr const char* FaultDetails = "http://www.qvsoftware.nl/SOAP/faultDetails";

inline constexpr const char* SoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* XmlSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* XmlSchema = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* XMime = "http://www.w3.org/2005/05/xmlmime";

// StUF 03.01 and the StUF-ZKN / StUF-BG 03.10 sector models.
inline constexpr const char* StUF = "http://www.egem.nl/StUF/StUF0301";
inline constexpr const char* ZKN = "http://www.egem.nl/StUF/sector/zkn/0310";
inline constexpr const char* BG = "http://www.egem.nl/StUF/sector/bg/0310";
// What a declared URI must contain to count as the StUF, ZKN or BG
// namespace of some version.
inline constexpr const char* StUFBase = "http://www.egem.nl/StUF/StUF";
inline constexpr const char* ZKNBase = "http://www.egem.nl/StUF/sector/zkn";
inline constexpr const char* BGBase = "http://www.egem.nl/StUF/sector/bg";

}  // namespace intake_ns
