#include "cleanup/DictationContext.h"

#include <array>
#include <unordered_map>
#include <utility>

#include "cleanup/TextSupport.h"

namespace tavrin::cleanup {

namespace {

using Table = std::unordered_map<std::string_view, AppCategory>;
struct Row {
  AppCategory category;
  std::initializer_list<std::string_view> identifiers;
};

Table buildTable(std::initializer_list<Row> rows) {
  Table table;
  for (const auto& [category, identifiers] : rows) {
    for (std::string_view identifier : identifiers) table.emplace(identifier, category);
  }
  return table;
}

const Table& bundleTable() {
  static const Table table = buildTable({
      {AppCategory::canvas, {"com.figma.Desktop", "com.bohemiancoding.sketch3"}},
      {AppCategory::email,
       {"com.apple.mail", "com.microsoft.Outlook", "com.superhuman.Superhuman",
        "com.readdle.smartemail.macos", "com.freron.MailMate", "com.mimestream.Mimestream",
        "it.bloop.airmail2", "com.canarymail.mac"}},
      {AppCategory::chatPersonal,
       {"com.apple.MobileSMS", "net.whatsapp.WhatsApp", "com.telegram.desktop", "ru.keepcoder.Telegram",
        "com.facebook.archon.developerID", "com.hammerandchisel.discord", "com.viber.osx",
        "com.hnc.Discord"}},
      {AppCategory::chatWork,
       {"com.tinyspeck.slackmacgap", "com.microsoft.teams2", "com.microsoft.teams", "us.zoom.xos",
        "com.linear", "com.linear.app"}},
      {AppCategory::code,
       {"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.apple.dt.Xcode", "com.sublimetext.4",
        "com.sublimetext.3", "com.cursor.Cursor", "dev.zed.Zed", "dev.zed.Zed-Preview", "com.github.atom",
        "com.todesktop.230313mzl4w4u92", "abnerworks.Typora", "com.panic.Nova"}},
      {AppCategory::terminal,
       {"com.apple.Terminal", "com.googlecode.iterm2", "io.alacritty", "com.mitchellh.ghostty",
        "net.kovidgoyal.kitty", "dev.warp.Warp-Stable", "co.zeit.hyper"}},
      {AppCategory::notes,
       {"com.apple.Notes", "md.obsidian", "notion.id", "com.craft.docs", "com.bear-writer.bear",
        "com.lukilabs.lukiapp", "net.shinyfrog.bear", "com.omz-software.DraftCode", "com.agenda.macos"}},
      {AppCategory::docs, {"com.apple.iWork.Pages", "com.microsoft.Word", "com.google.android.apps.docs"}},
      {AppCategory::browser,
       {"com.apple.Safari", "com.google.Chrome", "com.google.Chrome.beta", "com.google.Chrome.canary",
        "org.mozilla.firefox", "com.microsoft.edgemac", "com.brave.Browser", "company.thebrowser.Browser",
        "org.chromium.Chromium", "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
        "org.webkit.nightly.WebKit"}},
  });
  return table;
}

// Desktop-file ids (without ".desktop") and WM_CLASS classes of the Linux builds of the
// applications above, plus terminals and mail clients whose names the keyword rules miss.
const Table& desktopTable() {
  static const Table table = buildTable({
      {AppCategory::canvas, {"figma-linux", "Figma-linux", "io.github.Figma_Linux"}},
      {AppCategory::email,
       {"thunderbird", "org.mozilla.Thunderbird", "net.thunderbird.Thunderbird", "Thunderbird",
        "org.gnome.Evolution", "evolution", "Evolution", "org.kde.kmail2", "kmail", "mailspring",
        "Mailspring", "geary", "org.gnome.Geary", "Geary"}},
      {AppCategory::chatPersonal,
       {"telegram-desktop", "org.telegram.desktop", "TelegramDesktop", "discord", "com.discordapp.Discord",
        "signal-desktop", "org.signal.Signal", "Signal", "whatsapp-for-linux", "com.viber.Viber", "ViberPC"}},
      {AppCategory::chatWork,
       {"slack", "com.slack.Slack", "Slack", "teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux",
        "Zoom", "us.zoom.Zoom", "zoom", "linear"}},
      {AppCategory::code,
       {"code",
        "Code",
        "com.visualstudio.code",
        "code-oss",
        "code-insiders",
        "Code - Insiders",
        "codium",
        "VSCodium",
        "com.vscodium.codium",
        "cursor",
        "Cursor",
        "dev.zed.Zed",
        "zed",
        "sublime_text",
        "Sublime_text",
        "com.sublimetext.three",
        "typora",
        "Typora",
        "atom",
        "Atom",
        "jetbrains-idea",
        "jetbrains-pycharm",
        "jetbrains-clion",
        "jetbrains-goland",
        "jetbrains-webstorm"}},
      {AppCategory::terminal,
       {"org.gnome.Terminal",
        "gnome-terminal-server",
        "Gnome-terminal",
        "org.gnome.Console",
        "kgx",
        "org.kde.konsole",
        "konsole",
        "xterm",
        "XTerm",
        "UXTerm",
        "Alacritty",
        "alacritty",
        "kitty",
        "com.mitchellh.ghostty",
        "ghostty",
        "dev.warp.Warp",
        "warp",
        "tilix",
        "com.gexperts.Tilix",
        "Tilix",
        "terminator",
        "Terminator",
        "xfce4-terminal",
        "Xfce4-terminal",
        "urxvt",
        "URxvt",
        "foot",
        "wezterm",
        "org.wezfurlong.wezterm",
        "Hyper"}},
      {AppCategory::notes,
       {"obsidian", "md.obsidian.Obsidian", "notion-app", "Notion", "bear", "joplin", "Joplin",
        "net.cozic.joplin_desktop", "org.gnome.gitlab.cheywood.Iotas"}},
      {AppCategory::docs,
       {"libreoffice-writer", "org.libreoffice.LibreOffice.writer", "abiword", "AbiWord",
        "org.onlyoffice.desktopeditors"}},
      {AppCategory::browser,
       {"firefox",
        "firefox-esr",
        "org.mozilla.firefox",
        "Firefox",
        "Firefox-esr",
        "chromium",
        "Chromium",
        "org.chromium.Chromium",
        "google-chrome",
        "Google-chrome",
        "com.google.Chrome",
        "brave-browser",
        "Brave-browser",
        "com.brave.Browser",
        "microsoft-edge",
        "Microsoft-edge",
        "vivaldi-stable",
        "Vivaldi-stable",
        "opera",
        "Opera",
        "org.gnome.Epiphany",
        "epiphany",
        "Epiphany"}},
  });
  return table;
}

std::optional<AppCategory> lookup(const Table& table, std::string_view key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

struct KeywordRow {
  std::initializer_list<std::string_view> keywords;
  AppCategory category;
};

const std::array<KeywordRow, 9> kKeywordRows{{
    {{"figma", "sketch"}, AppCategory::canvas},
    {{"mail", "email", "outlook"}, AppCategory::email},
    {{"slack", "teams", "zoom"}, AppCategory::chatWork},
    {{"message", "whatsapp", "telegram", "discord"}, AppCategory::chatPersonal},
    {{"code", "xcode", "studio", "editor", "vim", "neovim", "emacs"}, AppCategory::code},
    {{"terminal", "iterm", "console", "shell"}, AppCategory::terminal},
    {{"note", "obsidian", "notion", "bear"}, AppCategory::notes},
    {{"pages", "word", "writer", "document"}, AppCategory::docs},
    {{"safari", "chrome", "firefox", "browser"}, AppCategory::browser},
}};

// Host of an absolute URL "scheme://[userinfo@]host[:port][/path...]"; the path is
// everything from the first "/", "?" or "#" after the host.
struct UrlParts {
  std::string host;
  std::string path;
};

std::optional<UrlParts> parseUrl(std::string_view url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      return std::nullopt;
    }
  }
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || url.substr(colon + 1, 2) != "//") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view pathAndMore = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (size_t portColon = authority.rfind(':');
      portColon != std::string_view::npos && authority.front() != '[') {
    authority = authority.substr(0, portColon);
  }
  if (authority.empty()) return std::nullopt;
  std::string_view path = pathAndMore.substr(0, pathAndMore.find_first_of("?#"));
  return UrlParts{std::string(authority), std::string(path)};
}

}  // namespace

std::string_view DictationContext::promptHint(AppCategory category) {
  switch (category) {
    case AppCategory::canvas:
      return "Design tool context. Text is typically short labels, headings, or annotations. Preserve exact "
             "wording. Minimal formatting.";
    case AppCategory::email:
      return "Email context. Coherent sentences with paragraph breaks. Preserve greeting and sign-off "
             "structure "
             "if dictated. Do not invent greetings or sign-offs.";
    case AppCategory::chatPersonal:
      return "Personal messaging context. Keep it concise and natural. Readable chunks, low ceremony.";
    case AppCategory::chatWork:
      return "Work messaging context. Concise but clear. Professional-casual tone.";
    case AppCategory::code:
      return "Code editor context. Preserve technical terms exactly \u2014 camelCase, snake_case, PascalCase "
             "identifiers must stay as spoken. If the user says 'use effect', write 'useEffect'. Be extra "
             "conservative with corrections.";
    case AppCategory::terminal:
      return "Terminal context. Minimal formatting. Preserve exact wording. Do not add punctuation beyond "
             "what "
             "was clearly spoken.";
    case AppCategory::notes:
      return "Note-taking context. Natural formatting. Preserve lists, bullet points, and structure if "
             "dictated. "
             "Group related thoughts.";
    case AppCategory::docs:
      return "Document editor context. Use paragraph breaks for distinct thoughts. Structured prose.";
    case AppCategory::browser:
      return "Web browser context. General-purpose formatting.";
    case AppCategory::other:
      return "General-purpose formatting.";
  }
  return "General-purpose formatting.";
}

std::optional<AppCategory> DictationContext::bundleIdentifierCategory(std::string_view bundleID) {
  return lookup(bundleTable(), bundleID);
}

std::optional<AppCategory> DictationContext::desktopIdentifierCategory(std::string_view identifier) {
  return lookup(desktopTable(), identifier);
}

AppCategory DictationContext::categoryForApplication(std::string_view lowercasedName) {
  for (const KeywordRow& row : kKeywordRows) {
    for (std::string_view keyword : row.keywords) {
      if (lowercasedName.find(keyword) != std::string_view::npos) return row.category;
    }
  }
  return AppCategory::other;
}

std::optional<AppCategory> DictationContext::categoryForBrowserURL(const std::optional<std::string>& url) {
  static constexpr std::array<std::string_view, 8> kWebMailHosts{
      "mail.google.com", "outlook.office.com", "outlook.live.com", "outlook.office365.com",
      "mail.proton.me",  "app.fastmail.com",   "mail.zoho.com",    "app.hey.com"};
  if (!url) return std::nullopt;
  std::optional<UrlParts> parts = parseUrl(*url);
  if (!parts) return std::nullopt;
  std::string host = foundation::lowercased(parts->host);
  if (host.starts_with("www.")) host.erase(0, 4);
  for (std::string_view webMail : kWebMailHosts) {
    if (host == webMail) return AppCategory::email;
  }
  if (host == "icloud.com" && foundation::lowercased(parts->path).starts_with("/mail"))
    return AppCategory::email;
  return std::nullopt;
}

std::optional<AppCategory> DictationContext::categoryForBrowserWindowTitle(
    const std::optional<std::string>& title) {
  static constexpr std::array<std::string_view, 8> kServices{
      "gmail", "outlook", "proton mail", "fastmail", "zoho mail", "hey", "icloud mail", "yahoo mail"};
  if (!title) return std::nullopt;
  for (std::string_view piece : text::splitDroppingEmpty(*title, "-")) {
    std::string name = foundation::lowercased(foundation::trimmed(piece));
    for (std::string_view service : kServices) {
      if (name == service) return AppCategory::email;
    }
  }
  return std::nullopt;
}

AppCategory classifyApplication(const std::optional<FrontmostApplication>& application) {
  if (!application) return AppCategory::other;
  if (application->bundleID) {
    const std::string& id = *application->bundleID;
    if (auto category = DictationContext::bundleIdentifierCategory(id)) return *category;
    if (auto category = DictationContext::desktopIdentifierCategory(id)) return *category;
    if (foundation::lowercased(id).starts_with("com.jetbrains.")) return AppCategory::code;
  }
  if (application->localizedName) {
    return DictationContext::categoryForApplication(foundation::lowercased(*application->localizedName));
  }
  return AppCategory::other;
}

AppCategory refineBrowserCategory(AppCategory category, const std::optional<std::string>& url,
                                  const std::optional<std::string>& windowTitle) {
  if (category != AppCategory::browser) return category;
  if (DictationContext::categoryForBrowserURL(url)) return AppCategory::email;
  if (DictationContext::categoryForBrowserWindowTitle(windowTitle)) return AppCategory::email;
  return AppCategory::browser;
}

}  // namespace tavrin::cleanup
