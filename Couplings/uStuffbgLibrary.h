// For makers of an outside person library: the one entry point that the
// person-library route (TmodStUFbgEDIKoppeling) looks up in the shared
// library it loads (configuration key stuffbg_library).
//
// All texts are zero-terminated UTF-16.
// - Verzoek: points to the person question, "<person>...<sofinummer>BSN
//   </sofinummer>...</person>"; the library points it to its answer, a
//   person record or "<person/>" when the registry knows no such person.
// - Settings: "<settings>...</settings>" (server address and port,
//   reference number, sending application and user, dolog, logpath).
// - Fout: points to an empty text; on failure the library points it to an
//   error text, exactly "parsing done, first answer-object is not ok" when
//   the person is not found.
// The texts the library hands back stay the library's: the caller reads
// them before its next call and never frees them.
#pragma once

extern "C" {
void GetPersonInformation(const char16_t** Verzoek, const char16_t* Settings, const char16_t** Fout);
}

using TGetPersonInformation = void (*)(const char16_t** Verzoek, const char16_t* Settings, const char16_t** Fout);
