// Word packages made by the tests (libzip, nothing from elsewhere), and an
// independent check that a produced letter is a sound package.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lettertest {

// Inner XML of the body and, when not empty, of a default header.
struct TPackage {
    std::string Body = {};
    std::string Header = {};
    bool HeaderImage = false;  // the header shows media/logo.png
    bool BodyImage = false;    // relation rIdImg to media/photo.png for Image()
    std::string Hyperlink = {};  // relation rIdLink to this address for Link()
    std::string ExtraStyles = {};  // w:style elements beside Normal
    bool Template = false;     // a .dotx
};

void WritePackage(const std::string& Path, const TPackage& Package);

// XML pieces. Text is escaped.
std::string R(const std::string& Text, const std::string& RunProps = "");
std::string P(const std::string& Runs, const std::string& Style = "");
std::string PT(const std::string& Text);  // a paragraph of one plain run
std::string Table(const std::vector<std::vector<std::string>>& Rows);  // cells of plain text
std::string Image();  // a run with the picture rIdImg
std::string Link(const std::string& Text);

// The parts of a zip file.
std::map<std::string, std::string> ReadZip(const std::string& Path);

// Fails the test unless the file is a package Word can open: the content
// types name the main part as a document, every XML part parses, every
// internal relation of the main part and header points at a part, every
// relation id used there is declared, drawing ids are unique, cells end in a
// paragraph.
void ExpectValidPackage(const std::string& Path);

// What a package shows, read without the code under test.
struct TShown {
    std::string Body;    // paragraphs joined by "\n", tabs as "\t"
    std::string Header = {};
    int Tables = 0;
    int Drawings = 0;
    std::string DocumentXml;
    std::map<std::string, std::string> Parts;
};
TShown Show(const std::string& Path);

}  // namespace lettertest
