// libFuzzer target: arbitrary request bodies through the envelope unwrap,
// the well-formedness check and the reading helpers. Not part of the normal
// build; see fuzz/README.md.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SysUtils.h"
#include "dmSoapServer.h"
#include "qvxmllib.h"
#include "uXmlDom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string message = text;
    NormalizeLineEnds(message);
    if (message != JoinLines(SplitLines(text))) __builtin_trap();
    std::string request = message;
    TNamespaceList namespaces;
    std::string prefix;
    UnwrapSoapEnvelope(message, request, namespaces, prefix);
    // An element handed on (the body's one element, or the body itself)
    // must stand on its own as a document. The last child whose name holds
    // "body" may be no element (<?Body?>): what is handed on then is no
    // document, and the handler answers it with a fault.
    TXmlDocument whole;
    if (whole.LoadXml(message)) {
        TXmlNode body;
        for (const TXmlNode& child : whole.DocumentElement().ChildNodes())
            if (LowerCase(child.NodeName()).find("body") != std::string::npos) body = child;
        const auto content = body ? body.ChildNodes() : std::vector<TXmlNode>{};
        if (body && body.IsElement() && (content.size() != 1 || content.front().IsElement())) {
            TXmlDocument handedOn;
            if (!handedOn.LoadXml(request)) __builtin_trap();
        }
    }
    TStrings answer{"<r/>"};
    WrapSoapEnvelope(answer, namespaces, prefix);
    TXmlDocument wrapped;
    wrapped.LoadXml(JoinLines(answer));
    (void)XmlEscape(text);
    return 0;
}
