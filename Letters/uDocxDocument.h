// A Word package (.docx, .dotx) read and written directly with libzip and
// pugixml. The main document part and the first section's default header
// are edited in memory; every other part is written back byte for byte.
//
// The flat text of a story maps each byte to the run text, tab, line break or
// paragraph mark it came from, so a range can be edited although Word spread
// it over several runs. Every change keeps the nodes before it and rebuilds
// the map, so positions before a change stay valid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "uLetterDocument.h"

class TDocxDocument : public TLetterDocument {
public:
    TDocxDocument();
    ~TDocxDocument() override;

    // ELetterDocumentError when the file is no Word package.
    void LoadFromFile(const std::string& FileName);
    void LoadFromBytes(const std::string& Bytes, const std::string& Name);

    bool HasHeader() const override { return static_cast<bool>(FHeaderRoot); }
    const std::string& Text(TLetterStory Story = TLetterStory::Main) override;
    void Replace(TLetterStory Story, size_t Pos, size_t Len, std::string_view Value) override;
    void DeleteRange(size_t Start, size_t End) override;
    void DeleteTable(int N) override;
    // A Word package's body (without its section properties) with the images
    // and hyperlinks it uses and the styles missing here; numbering,
    // footnotes and comments do not come along. Another kind of document
    // gives its plain text.
    void InsertDocument(size_t Pos, size_t Len, TLetterDocument& Other) override;
    // Within one paragraph: the runs; across paragraphs of one container: the
    // paragraphs as Word copies them (the first and last partly); across the
    // cells of a table: whole rows; otherwise the whole blocks.
    std::unique_ptr<TLetterFragment> CopyRange(size_t Start, size_t End) override;
    void Paste(size_t Pos, const TLetterFragment& Fragment) override;
    std::string PlainText() override;
    // A template's main part is saved with the content type of a document.
    void SaveToFile(const std::string& FileName) override;
    std::string SaveToBytes();

    int TableCount();

private:
    struct TPart {
        std::string Name;  // zip entry name, without a leading "/"
        std::string Data;
    };
    struct TAtom {
        pugi::xml_node Node;  // w:t, w:tab, w:br, w:cr, w:noBreakHyphen or (mark) w:p
        uint32_t Offset;      // byte in the w:t text
    };
    struct TStory {
        pugi::xml_node Root;
        std::string Text;
        std::vector<TAtom> Atoms;
        bool Dirty = true;
    };
    // A boundary between two children of a paragraph; Child null = at its end.
    struct TCut {
        pugi::xml_node Para;
        pugi::xml_node Child;
    };
    class TFragment;

    TPart* FindPart(const std::string& Name);
    std::string& PartData(const std::string& Name);
    void ParsePart(const std::string& Name, pugi::xml_document& Doc);
    std::string RelsNameOf(const std::string& PartName) const;
    std::string ResolveTarget(const std::string& PartName, const std::string& Target) const;
    void LocateHeader();

    TStory& Story(TLetterStory Story);
    void Build(TStory& S);
    void Changed();
    TCut CutAt(TStory& S, size_t Pos);
    void DeleteIn(TStory& S, size_t Start, size_t End);
    void PrepareCopies(const std::vector<pugi::xml_node>& Copies);
    int NextDrawingId();

    // Pieces of InsertDocument.
    void CarryRelations(TDocxDocument& Other, const std::vector<pugi::xml_node>& Copies);
    std::string AddRelation(const std::string& Type, const std::string& Target, bool External);
    std::string CopyPartFrom(TDocxDocument& Other, const std::string& PartName);
    void CarryStyles(TDocxDocument& Other, const std::vector<pugi::xml_node>& Copies);
    void CarryNamespaces(TDocxDocument& Other);

    std::string FName;
    std::vector<TPart> FParts;
    std::string FMainName;
    std::string FHeaderName;
    std::string FStylesName;
    pugi::xml_document FMain;
    pugi::xml_document FHeader;
    pugi::xml_document FContentTypes;
    pugi::xml_document FMainRels;
    pugi::xml_document FStyles;
    pugi::xml_node FBody;
    pugi::xml_node FHeaderRoot;
    TStory FStories[2];
};
