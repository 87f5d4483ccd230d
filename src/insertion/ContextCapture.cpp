#include "insertion/ContextCapture.h"

#include "foundation/UnicodeText.h"

namespace tavrin::insertion {

using LogLevel = foundation::DiagnosticLog::Level;

namespace {

constexpr size_t kWindowTitleLimit = 512;
constexpr size_t kFieldTextRefusedFrom = 2001;
constexpr size_t kCommandFieldTextLimit = 2500;
constexpr size_t kFieldTextLimit = 500;

std::string lastCharacters(std::string_view text, size_t count) {
  std::vector<std::string_view> characters = foundation::graphemes(text);
  if (characters.size() <= count) return std::string(text);
  size_t skipped = 0;
  for (size_t i = 0; i < characters.size() - count; ++i) skipped += characters[i].size();
  return std::string(text.substr(skipped));
}

}  // namespace

ContextCapture::ContextCapture(Services services) : services_(std::move(services)) {}

ContextCapture::~ContextCapture() {
  for (auto& restore : lateRestores_) restore.invalidate();
}

void ContextCapture::log(LogLevel level, std::string_view eventCode, std::string_view message,
                         const Metadata& metadata) const {
  if (services_.log) services_.log("context", level, eventCode, message, metadata);
}

ContextCapture::CaptureResult ContextCapture::capture(Mode mode) {
  std::optional<ActiveWindow> window = services_.windows.activeWindow();
  std::optional<cleanup::FrontmostApplication> application;
  if (window) application = cleanup::FrontmostApplication{window->appIdentity, window->appName};
  AppCategory category = cleanup::classifyApplication(application);

  CaptureResult result;
  cleanup::DictationContext& context = result.context;
  if (window) {
    context.appBundleID = window->appIdentity;
    context.appName = window->appName;
    result.appIcon = services_.windows.windowIcon(window->windowID);
  }
  context.appCategory = category;

  SecureInputGuard::Evaluation evaluation =
      services_.secureInputEvaluator(category, window ? window->appIdentity : std::nullopt);
  if (evaluation.isBlocked) {
    Metadata metadata = evaluation.diagnosticMetadata();
    metadata["mode"] = rawText(mode);
    log(LogLevel::warning, "context.secure_input_blocked", "Skipped context capture in secure input context",
        metadata);
    result.selectionStatus = SelectionStatus::secureInputBlocked;
    return result;
  }

  if (window && window->title) {
    std::string_view title = foundation::trimmed(*window->title);
    if (!title.empty())
      context.windowTitle = std::string(foundation::graphemePrefix(title, kWindowTitleLimit));
  }
  context.url = browserURL(window);
  context.appCategory = cleanup::refineBrowserCategory(category, context.url, context.windowTitle);
  if (mode == Mode::command && services_.frontmostWindowInfo) {
    context.screenshotTarget = services_.frontmostWindowInfo(window, context.windowTitle);
  }

  FieldContext field = captureFieldContext(mode == Mode::command ? kCommandFieldTextLimit : kFieldTextLimit,
                                           mode, context.appCategory);
  context.fieldText = field.fieldText;
  context.selectedText = field.selectedText;
  context.selectedTextOriginalLength = field.selectedTextOriginalLength;
  context.selectedTextIncludedLength = field.selectedTextIncludedLength;
  context.selectedTextTruncated = field.selectedTextTruncated;
  result.selectionTooLarge = field.selectionTooLarge;
  result.selectionStatus = field.selectionStatus;
  result.selectionSource = field.selectionSource;
  return result;
}

ContextCapture::FieldContext ContextCapture::captureFieldContext(size_t fieldTextLimit, Mode mode,
                                                                 AppCategory category) {
  FieldContext field;
  if (services_.secureInputEvaluator(category, std::nullopt).isBlocked) {
    field.selectionStatus = SelectionStatus::secureInputBlocked;
    return field;
  }
  InsertionAccessibility& ax = services_.accessibility;
  ElementRef element = ax.focusedElement("context.ax.focused_app", "context.ax.focused_element");
  SelectionRead read;
  if (!element) {
    logSelectionCapture(mode, category, field, false, false, read, CopyFallbackMode::none);
    return field;
  }
  RangeRead range = ax.readSelectedRange(element, "context.ax.selected_range");
  bool hasRangeAttribute = range.isRangeValue;
  bool isCanvas = category == AppCategory::canvas;
  field.fieldText = readFieldText(hasRangeAttribute, isCanvas, element, fieldTextLimit);
  bool hasNonEmptySelection = hasRangeAttribute && range.range && range.range->length > 0;
  CopyFallbackMode fallback = chooseCopyFallbackMode(mode, hasNonEmptySelection, category, hasRangeAttribute,
                                                     field.fieldText.has_value());
  field.selectedText = captureSelectedText(mode, hasRangeAttribute, element, hasNonEmptySelection, category,
                                           fallback, field, read);
  if (mode == Mode::dictation) {
    field.selectionStatus = SelectionStatus::missing;
    field.selectionSource = SelectionSource::none;
  } else if (!field.selectedText && field.selectionStatus == SelectionStatus::missing &&
             hasNonEmptySelection) {
    field.selectionStatus = SelectionStatus::captureFailed;
  }
  logSelectionCapture(mode, category, field, hasRangeAttribute, hasNonEmptySelection, read, fallback);
  return field;
}

std::optional<std::string> ContextCapture::readFieldText(bool hasRangeAttribute, bool isCanvas,
                                                         const ElementRef& element, size_t limit) {
  if (!hasRangeAttribute || isCanvas) return std::nullopt;
  std::optional<std::string> value =
      services_.accessibility.readValue(element, "context.ax.field_value").value;
  if (!value || value->empty()) return std::nullopt;
  if (foundation::graphemeCount(*value) >= kFieldTextRefusedFrom) return std::nullopt;
  for (std::string_view markup : {"</div>", "</span>", "</p>"}) {
    if (value->find(markup) != std::string::npos) return std::nullopt;
  }
  return lastCharacters(*value, limit);
}

void ContextCapture::logSelectionCapture(Mode mode, AppCategory category, const FieldContext& field,
                                         bool hasRangeAttribute, bool hasNonEmptySelection,
                                         const SelectionRead& read, CopyFallbackMode fallback) {
  if (mode == Mode::dictation) return;
  auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  log(LogLevel::info, "context.selection_capture", "Selection capture evaluated",
      {{"mode", rawText(mode)},
       {"appCategory", std::string(cleanup::rawValue(category))},
       {"hasRangeAttribute", flag(hasRangeAttribute)},
       {"hasNonEmptySelection", flag(hasNonEmptySelection)},
       {"axSelectedTextLength", std::to_string(read.axSelectedTextLength)},
       {"canvasFieldTextSuppressed", flag(category == AppCategory::canvas)},
       {"copyFallbackMode", rawText(fallback)},
       {"cmdCFallbackAttempted", flag(read.copyAttempted)},
       {"cmdCChangeCountDelta", std::to_string(read.changeCountDelta)},
       {"selectionStatus", rawText(field.selectionStatus)},
       {"selectionSource", rawText(field.selectionSource)}});
}

}  // namespace tavrin::insertion
