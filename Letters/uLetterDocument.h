// A letter being made from a template: what letter production needs of a
// Word package (uDocxDocument) and of a plain-text template alike. Positions
// are byte offsets into the flat text of a story, which is UTF-8 with "\r"
// for each paragraph mark, "\t" for a tab and "\v" for a line break.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "SysUtils.h"

KORM_DECLARE_EXCEPTION(ELetterDocumentError, Exception)

// The main text, or the first section's default header.
enum class TLetterStory { Main, Header };

// A copied range, to be pasted (repeated blocks). Made and used by one document kind.
class TLetterFragment {
public:
    virtual ~TLetterFragment() = default;
};

class TLetterDocument {
public:
    virtual ~TLetterDocument() = default;

    virtual bool HasHeader() const = 0;
    // The flat text; valid until the next change.
    virtual const std::string& Text(TLetterStory Story = TLetterStory::Main) = 0;
    // Replaces [Pos, Pos + Len) by Value, in which "\n" starts a new paragraph
    // with the same properties and "\t" is a tab. The value takes the
    // formatting of the range's first character.
    virtual void Replace(TLetterStory Story, size_t Pos, size_t Len, std::string_view Value) = 0;
    // Removes [Start, End) of the main text; paragraphs it crosses merge.
    virtual void DeleteRange(size_t Start, size_t End) = 0;
    // Removes the N-th (from 1) table of the main text.
    virtual void DeleteTable(int N) = 0;
    // Replaces [Pos, Pos + Len) of the main text by the main text of Other.
    virtual void InsertDocument(size_t Pos, size_t Len, TLetterDocument& Other) = 0;
    virtual std::unique_ptr<TLetterFragment> CopyRange(size_t Start, size_t End) = 0;
    virtual void Paste(size_t Pos, const TLetterFragment& Fragment) = 0;
    // The main text with a line end for each paragraph mark and line break.
    virtual std::string PlainText() = 0;
    // One write to a new file beside FileName, renamed over it.
    virtual void SaveToFile(const std::string& FileName) = 0;
};

// A .txt template: its text as read (UTF-8, or Windows-1252 when it is no
// valid UTF-8), written back in the same encoding and line ends.
class TTextLetterDocument : public TLetterDocument {
public:
    void LoadFromFile(const std::string& FileName);
    void LoadFromText(std::string_view Text);

    bool HasHeader() const override { return false; }
    const std::string& Text(TLetterStory Story = TLetterStory::Main) override;
    void Replace(TLetterStory Story, size_t Pos, size_t Len, std::string_view Value) override;
    void DeleteRange(size_t Start, size_t End) override;
    void DeleteTable(int N) override;
    void InsertDocument(size_t Pos, size_t Len, TLetterDocument& Other) override;
    std::unique_ptr<TLetterFragment> CopyRange(size_t Start, size_t End) override;
    void Paste(size_t Pos, const TLetterFragment& Fragment) override;
    std::string PlainText() override { return FText; }
    void SaveToFile(const std::string& FileName) override;

private:
    std::string FText;
    std::string FEmpty;
    std::string FLineEnd = "\n";
    bool FAnsi = false;
    bool FBom = false;
};

// Windows-1252, the code page of the job files and of older text templates.
// A character it cannot hold becomes "?".
std::string Utf8ToWindows1252(std::string_view S);
std::string Windows1252ToUtf8(std::string_view S);
