#pragma once
// An Ask text laid out for drawing at a given width: a draft (or a text without a kind)
// verbatim, line by line, an answer as its blocks (paragraphs and headings with their inline
// styles, lists with right-aligned markers, quotes with a bar, code in a rounded box whose
// long lines never wrap but scroll sideways, rules). Every text is laid out in runs of lines
// (a very long unwrapped line in pieces side by side), each a piece of its own. A streamed
// text that grows at its end is laid out again only from its first unfinished line, block or
// list item, and within that from the runs its new text can change, its inline Markdown read
// again only past where it settled, and a long numbered list gets its texts ready for the wider
// marker column its next longer number brings and moves to it a bounded number of rows at a
// step (each list its own rows, however many move at once). An answer that turns to be shown as
// written (a table, an image or an HTML-looking line) keeps showing its blocks, still laid out as
// they grow, while its text as written is laid out beside them a bounded stretch at a step, and
// shows that once it is whole; an unfinished line that asks for it switches the answer only at a
// step without new text, and the blocks come back at once when it no longer asks. So a whole
// stream costs time linear in its length and no step more than a few times its new text, and
// a text that stops growing ends as it would be laid out at once. The pill draws it with
// QPainter inside its answer card; the layout also answers where a point falls in the text,
// so the pill can select and copy it. Sizes are logical pixels. Main thread (text layout).

#include <QColor>
#include <QPainter>
#include <QTextLayout>
#include <compare>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ask/AskAnswerBlocks.h"
#include "ask/AskContentBlock.h"
#include "ask/InlineMarkdown.h"
#include "backend/TavrinAskDraft.h"

namespace tavrin::ui::ask {

// The colour roles of one place an answer is drawn.
struct AskContentColors {
  QColor primaryText;
  QColor secondaryText;
  QColor codeBackground;
  QColor rule;
  QColor selection;
  // The dark answer card's colours.
  static AskContentColors pill();
};

// A place between two characters of the laid-out text: a text piece (its index in
// `AskContentView::pieces()`) and a UTF-16 offset into that piece's text.
struct AskTextPosition {
  int piece = 0;
  int offset = 0;
  auto operator<=>(const AskTextPosition&) const = default;
};

// The text from where a drag began (anchor) to where the pointer is (focus), either way.
struct AskTextSelection {
  AskTextPosition anchor;
  AskTextPosition focus;
  bool isEmpty() const { return anchor == focus; }
  AskTextPosition start() const { return std::min(anchor, focus); }
  AskTextPosition end() const { return std::max(anchor, focus); }
  bool operator==(const AskTextSelection&) const = default;
};

// What the user did to the drawn text: the selection, and how far each code box is scrolled
// sideways (by the index of the code's text piece).
struct AskContentInteraction {
  std::optional<AskTextSelection> selection;
  std::map<int, double> codeScroll;
  bool operator==(const AskContentInteraction&) const = default;
};

class AskContentView {
 public:
  AskContentView(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind, double width,
                 AskContentColors colors);
  ~AskContentView();
  AskContentView(AskContentView&&) noexcept;
  AskContentView& operator=(AskContentView&&) noexcept;

  // Shows `text` instead (same kind and width). Pieces of the lines or blocks it shares with
  // the text shown keep their places and indices when it extends that text; telling that apart
  // from another text compares the two (counted in `textWork`).
  void update(std::string_view text);
  // Shows `text`, which the caller knows to be the text shown grown at its end (a streamed
  // answer): as `update`, with nothing before its new bytes compared again.
  void extend(std::string_view text);
  // Goes on with the work the view spreads over its updates, as much as one update does: a long
  // list's rows moved to its wider marker column (from its last row up; those above are drawn at
  // the old column until then), the answer's text as written laid out further (and shown once it
  // is whole), and the layouts they replaced let go. Returns whether work is left, for a view
  // whose text stopped growing to be given more steps.
  bool settle();
  bool settled() const;

  double width() const { return width_; }
  double height() const { return height_; }
  // The text shown.
  const std::string& text() const { return verbatim_ ? verbatimText_ : answerBlocks_.text(); }
  // UTF-16 units handed to text layouts so far, all updates together: the work of laying out.
  std::size_t layoutWork() const { return layoutWork_; }
  // Bytes of Markdown read (into blocks, and as inline text) and UTF-16 units of inline text built
  // or compared so far, all updates together: the string work of reading the answer.
  std::size_t textWork() const { return textWork_ + answerBlocks_.work(); }
  // Pieces moved so far (taken out of the layout and put back, shifted, moved to a wider marker
  // column) or given their code box's clip again, all updates together: the work of keeping
  // what was laid out.
  std::size_t pieceMoves() const { return pieceMoves_; }
  // Draws with the content's top-left corner at `origin`, the selection highlighted and the
  // code boxes scrolled as `interaction` says; code boxes clip what they do not show. Pieces
  // outside the painter's clip are not drawn.
  void paint(QPainter& painter, const QPointF& origin, const AskContentInteraction& interaction = {}) const;

  // The text position nearest to `point` (content coordinates), code boxes scrolled as
  // `codeScroll` says: within a row of text, the nearest character edge of the nearest
  // text; between rows, the start of the next text; below everything, the end. None when
  // nothing can be selected.
  std::optional<AskTextPosition> positionAt(const QPointF& point,
                                            const std::map<int, double>& codeScroll = {}) const;
  // The word at `position`, or the run of spaces or punctuation there.
  AskTextSelection wordAt(const AskTextPosition& position) const;
  // From the first text's start to the last text's end; none without text.
  std::optional<AskTextSelection> everything() const;
  // The selected characters as plain text: texts of one list or block joined by line
  // breaks, blocks by an empty line, a list marker and its item by a space.
  QString selectedText(const AskTextSelection& selection) const;
  // The link whose characters lie under `point` (content coordinates), if any.
  std::optional<std::string> linkAt(const QPointF& point) const;
  // The code box under `point` (the index of its text piece), if any.
  std::optional<int> codeBoxAt(const QPointF& point) const;
  // How far a code box's text can scroll sideways (0 when it fits).
  double codeScrollLimit(int piece) const;

  // One drawn piece: a text layout at a position, or a filled rounded rectangle.
  struct Piece {
    std::unique_ptr<QTextLayout> layout;  // none: a fill
    QPointF position;
    QRectF fill;
    QColor color;
    double radius = 0;
    QRectF clip;             // empty: no clip
    QRectF frame;            // a text: the area its lines take
    QString separator;       // a text: what joins it to the text before it in a copy (none within a text)
    double overflow = 0;     // a code text's first piece: how much wider the text is than its box
    int scrollKey = -1;      // a code text: the piece its box's sideways scroll is kept under
    double widestRight = 0;  // a code text: the right edge of its widest piece up to this one
    struct Link {
      int start = 0;  // UTF-16 range of the text
      int length = 0;
      std::string url;
      bool operator==(const Link&) const = default;
    };
    std::vector<Link> links;
    // A run of a wrapped text: where the next run starts in the whole text, and how much of the
    // whole text must stay the same for its lines to hold (see WrappedLineRun).
    int runEnd = 0;
    int settledThrough = 0;
    bool endsRow = true;  // false: a piece of an unwrapped line that goes on in the next piece
  };
  const std::deque<Piece>& pieces() const { return pieces_; }

 private:
  // Lays out `text`, `grown` when the caller knows it extends the text shown.
  void show(std::string_view text, bool grown);
  void layOutVerbatim(std::string_view text, bool grown);
  void layOutAnswer(std::string_view text, bool grown);
  // Lays out the blocks of the answer's Markdown again from the first the reader did not keep.
  void layOutMarkdown();
  // Lays out `text`, shown as written, its first `known` bytes known to be those laid out before.
  void layOutLiteral(std::string_view text, std::size_t known);
  // Ends a layout: the texts and pieces it did not take back go.
  void endLayout();
  // Lays out at most `budget` more bytes of the answer as written (all of it without one) aside,
  // and shows it once it holds the whole text, when `mayShow`.
  void catchUpLiteral(std::optional<std::size_t> budget, bool mayShow);
  // Whether the answer is to be shown as written but its blocks are shown still.
  bool literalPending() const;
  // Shows the answer's blocks again: those laid out aside, or none yet.
  void showMarkdown();
  // The moves and the letting go that `settle` and every update go on with.
  void continueWork();
  // Drops the pieces of `block` (but its first `keptTexts` texts) and the blocks after it;
  // returns the bottom of the rest. The dropped pieces stay in place until the new layout puts
  // its own there (`putPiece`), keeps them there (`keepSettledRuns`) or needs the room.
  double dropBlocksFrom(std::size_t block, std::size_t keptTexts = 0);
  // Puts the layout's next piece after those placed: in the place of a dropped piece no text
  // takes back, else at the end, the dropped pieces still wanted taken out first.
  Piece& putPiece(Piece piece);
  // Moves the dropped pieces not yet placed out of the layout, to be taken back from there.
  void takeOutDroppedPieces();
  // Ends a new layout: the dropped pieces left over go.
  void endPlacing();
  // How many leading items of the list laid out as block `index` hold for `block`, its new state;
  // `widens` when they hold only moved to the wider marker column made ready for it.
  std::size_t keptListItems(std::size_t index, const ::tavrin::ask::AskContentBlock& block,
                            bool& widens) const;
  // The fonts of the app's scale (appFont) that texts take: body text, list markers and code.
  static constexpr int kBodyFont = 4;
  static constexpr int kMarkerFont = 5;
  static constexpr int kCodeFont = 15;
  // A style names its font by its token in the app's scale: a QFont only copies, and records
  // that held one would be copied, not moved, wherever they go.
  struct TextStyle {
    int font = kBodyFont;
    QColor color;
    double x = 0;
    double width = 0;
    bool wrap = true;
    bool operator==(const TextStyle&) const = default;
  };
  // A place in a text's source up to which it is read for good (inline Markdown: unless later
  // text closes what the text before it leaves open): how much of the text, formats and links
  // the source before it makes, and what it leaves open.
  struct SettledPlace {
    std::size_t source = 0;
    int units = 0;
    qsizetype formats = 0;
    std::size_t links = 0;
    ::tavrin::ask::InlineOpenings openings{};
  };
  // What one text of a block was laid out from, and where its pieces are (in pieces_, or in
  // reusablePieces_ once its block is dropped). A text also keeps its settled places, in order
  // (a plain one only its last), and the source before the last: that is not read again.
  struct TextRecord {
    QString text{};
    QVector<QTextLayout::FormatRange> formats{};
    std::vector<Piece::Link> links{};
    TextStyle style{};
    bool plain = false;  // shown as its source is written (code, an answer shown as written)
    std::size_t firstPiece = 0;
    std::size_t pieceCount = 0;
    std::string settledSource{};
    std::vector<SettledPlace> settled{};
    const SettledPlace& lastSettled() const;
  };
  double addText(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                 std::vector<Piece::Link> links, const TextStyle& style, double y, QString separator);
  // Lays out `record` from `y`; `unchanged` is how much of it reads as the text laid out there
  // before, when already known. `untouched`, when given, is set to how many of its first pieces
  // were kept exactly as they were.
  double placeText(TextRecord record, std::optional<int> unchanged, double y, QString separator,
                   std::size_t* untouched = nullptr);
  // Lays out `record`'s text in `style` from its unit `start` on into `into`, the first run at
  // (`x`, `y`), the text's top at `top`; returns the text's bottom.
  double layOutRuns(const TextRecord& record, const TextStyle& style, int start, double x, double y,
                    double top, std::vector<Piece>& into);
  // Moves the runs of the text laid out again that still hold into place from `y` (runs still in
  // their place stay there); returns where the new runs begin in the text, and moves `y` below
  // the kept ones (or `x` beside them, when the last one's line goes on).
  int keepSettledRuns(const TextRecord& now, std::optional<int> unchanged, double& y, double& x,
                      std::size_t* untouched);
  int keepRunsInPlace(const TextRecord& old, const TextRecord& now, int unchanged, double& y, double& x,
                      std::size_t* untouched);
  // Whether `source` begins with the settled source of `old`, the next record to reuse: only the
  // bytes past those the reader says the text kept are compared.
  bool extendsSettledSource(std::string_view source, const TextRecord& old);
  // The text of inline Markdown: a text extending the settled start of the one laid out there
  // before takes over its text and reading and reads, builds and compares only what follows.
  TextRecord inlineRecord(std::string_view markdown, const TextStyle& style, std::optional<int>& unchanged);
  // The text of a plain source (code, an answer shown as written): the same, its settled start
  // being all but its last bytes.
  TextRecord plainRecord(std::string_view source, const TextStyle& style, std::optional<int>& unchanged);
  double addInline(std::string_view markdown, int font, const QColor& color, double x, double y, double width,
                   QString separator);
  // Lays out `block` from `y`; a list from its item `fromItem` on, the ones before kept.
  double addBlock(const ::tavrin::ask::AskContentBlock& block, double y, const QString& separator,
                  std::size_t fromItem = 0);
  double addListItems(const ::tavrin::ask::AskContentBlock& block, double y, const QString& separator,
                      std::size_t fromItem);
  // The marker column `block`, a list laid out in `column`, has once its next longer number
  // comes, when that is near and laying all its items out again would take long.
  std::optional<double> nextMarkerColumn(const ::tavrin::ask::AskContentBlock& block, double column) const;
  // Makes more of the list laid out as block `index` ready for its next marker column, with
  // about `budget` units of layout.
  void prepareWiderColumn(std::size_t index, const ::tavrin::ask::AskContentBlock& block, std::size_t budget);
  // An item's text for the marker column `column`: laid out there from y = 0, or nothing when
  // its lines break there as they do now.
  std::vector<Piece> itemTextAt(const TextRecord& text, double column);
  // Moves the first `items` rows of the list laid out as block `index`, the last block kept, to
  // its wider marker column, the last of them at once and the others by later steps (`settle`)
  // when every text laid out there again takes as many pieces as before; returns their bottom.
  double moveToWiderColumn(std::size_t index, std::size_t items);

  int textLength(int piece) const;
  // How far the piece is scrolled sideways: its code box's scroll, within the box's limit.
  double scrollOf(const std::map<int, double>& codeScroll, int piece) const;

  // A long numbered list's item texts made ready, from the first on, for the wider marker column
  // its next longer number brings: each laid out at that column from y = 0, or nothing when its
  // lines break there as they do now; and where each row's top will be.
  struct WiderColumn {
    double markerWidth = 0;
    double nextTop = 0;  // the top of the next row to make ready
    std::deque<std::vector<Piece>> itemTexts{};
    std::deque<double> rowTops{};
    bool keepsPieceCounts = true;  // every text laid out again takes as many pieces as before
  };
  // Where a line of a draft or a block of an answer begins among the pieces, and its bottom.
  struct BlockExtent {
    std::size_t firstPiece = 0;
    double bottom = 0;
    std::deque<TextRecord> texts;
    // A list: the widest marker among its first items, per item (the last is the marker column's width).
    std::deque<double> markerWidths{};
    std::optional<WiderColumn> widerColumn{};
  };
  // Moves the first `items` rows of the list laid out as block `index` to `wider` at once, their
  // pieces gathered anew; returns their bottom.
  double gatherAtWiderColumn(std::size_t index, std::size_t items, WiderColumn& wider);
  // A list moving to its wider marker column: rows before `rowsLeft` are still at the old one.
  struct ColumnMove {
    double shift = 0;
    std::size_t rowsLeft = 0;
    WiderColumn wider;
  };
  // The lists moving to their wider marker columns, by block index.
  using ColumnMoves = std::map<std::size_t, ColumnMove>;
  // Moves in place the last row still at the old column of `move`'s list (its block's index and
  // its move).
  void moveRowToWiderColumn(ColumnMoves::value_type& move);
  // Moves all its rows left, as a change to the rows above the list's last ones needs.
  void finishColumnMove(ColumnMoves::iterator move);
  // Makes the next item text of `list` ready for its wider column `wider`.
  void prepareRow(const BlockExtent& list, WiderColumn& wider);

  // A whole layout of the answer: its pieces, where its blocks are, and its lists' moves.
  struct Layout {
    std::deque<Piece> pieces;
    std::deque<BlockExtent> blocks;
    ColumnMoves columnMoves;
  };
  // Puts the layout shown and the one aside in each other's place.
  void swapAside();
  // Lets go of `layout` a bounded number of pieces and texts at a step.
  void letGo(Layout layout);
  // Lets go of the layout aside, if any.
  void letGoAside();
  // Lets go of at most `budget` pieces and texts of the layouts let go of.
  void letGoOfLayouts(std::size_t budget);

  double width_ = 0;
  double height_ = 0;
  bool verbatim_ = true;
  AskContentColors colors_;
  // Deques: a long answer's pieces, blocks and a long list's texts grow without being moved
  // whole (a vector that outgrew its room moved all of them, and that step took longer than a
  // frame).
  std::deque<Piece> pieces_;
  std::deque<BlockExtent> blocks_;
  // The texts of the blocks being laid out again, in order, and how many the new layout has used.
  std::vector<TextRecord> reusable_;
  std::vector<Piece> reusablePieces_;
  std::size_t reusableUsed_ = 0;
  // Where the new layout's next piece goes. While `piecesInPlace_`, the dropped pieces are the
  // ones from there on (the reusable texts name theirs by their place in `pieces_`); else they are
  // in `reusablePieces_` (named by their place there) and this is the end of `pieces_`.
  std::size_t placedEnd_ = 0;
  bool piecesInPlace_ = false;
  // How many leading bytes of the source of the reusable text `record` the text that takes its
  // place is known to share with it (the reader's `unchangedText`).
  struct KnownSource {
    std::size_t record = 0;
    std::size_t bytes = 0;
  };
  std::optional<KnownSource> knownSource_;
  // Each list's move is its own: a list that widens while another still moves its rows leaves
  // that one's move going on.
  ColumnMoves columnMoves_;
  // The pieces a widening marker column replaced, a row's at a time.
  std::deque<std::vector<Piece>> piecesToLetGo_;
  // How many rows move to a wider marker column (those of all lists together), and how many rows'
  // replaced pieces go, at each step: a few milliseconds' work (moving or letting go of 100,000
  // rows at once took longer than a frame).
  static constexpr std::size_t kRowsPerStep = 1024;
  std::size_t layoutWork_ = 0;
  std::size_t textWork_ = 0;
  std::size_t pieceMoves_ = 0;
  // A settled start is kept once it is at least this many bytes longer than the one kept before.
  static constexpr std::size_t kInlineSettledStep = 2048;
  // How many times a step's own layout work an open list spends on getting ready for a wider
  // marker column: enough to be ready by the time it widens, begun at half as many items.
  static constexpr std::size_t kWiderColumnPace = 3;
  // The answer's other layout, while the answer switches between its blocks and its text as
  // written: the text as written being laid out, or the blocks kept while an unfinished line
  // asks for the text as written (kept up as they grow, to come back at once).
  std::optional<Layout> aside_;
  bool shownLiteral_ = false;     // the layout shown is the text as written
  std::size_t literalBytes_ = 0;  // the bytes of the text the text as written was laid out for
  std::deque<Layout> layoutsLetGo_;
  // How many more bytes of the text as written than the step's new text are laid out at a step.
  static constexpr std::size_t kLiteralBytesPerStep = 1536;
  ::tavrin::ask::AskAnswerBlocks answerBlocks_;
  std::string verbatimText_;
  std::size_t verbatimLinesEnd_ = 0;  // byte offset after the last line break of verbatimText_
};

}  // namespace tavrin::ui::ask
