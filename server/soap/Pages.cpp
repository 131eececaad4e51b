/*
 * Renders HTML pages from embedded templates and the current price snapshot. A path is looked up
 * in a fixed table, its template is filled with settings, and the result becomes the content of a
 * common layout, which is filled in a second pass. Values are escaped on insertion unless their
 * variable's name marks them as ready HTML, so code that builds such HTML escapes its own texts.
 * Nothing is cached: each call reads the service it is given.
 */
#include "server/soap/Pages.h"

#include "server/soap/PageTemplates.h"
#include "server/soap/PriceService.h"
#include "server/soap/XmlText.h"
#include "service/contract/Operations.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace gemvalo::server {
namespace {

// One row per path; two paths may share a template. The title is not part of the template's own
// variables but goes to the layout.
struct Page {
    std::string_view path;
    std::string_view templateName;
    std::string_view title;
};

constexpr std::array<Page, 10> kPages{{
    {"/", "home.html", "首页"},
    {"/index.html", "home.html", "首页"},
    {"/4c.html", "4c.html", "认识钻石4C"},
    {"/knowledge/color.html", "color.html", "钻石颜色"},
    {"/knowledge/clarity.html", "clarity.html", "钻石净度"},
    {"/knowledge/cut.html", "cut.html", "钻石切工"},
    {"/knowledge/weight.html", "weight.html", "钻石重量"},
    {"/broadcast.html", "broadcast.html", "最新公告"},
    {"/kf.html", "kf.html", "在线客服"},
    // The window's chat fallback keeps the chat provider's own path.
    {"/company.php", "kf.html", "在线客服"},
}};

// Copied out at compile time, so that pagePaths() can return a span over storage that lives as
// long as the program.
constexpr auto kPagePaths = [] {
    std::array<std::string_view, kPages.size()> paths{};
    for (std::size_t i = 0; i < kPages.size(); ++i)
        paths[i] = kPages[i].path;
    return paths;
}();

using Variables = std::vector<std::pair<std::string_view, std::string>>;

// Replaces each {{name}} by its value; names ending in "_html" are inserted as they are,
// all others escaped.
std::string fill(std::string_view text, const Variables& variables)
{
    std::string out;
    out.reserve(text.size() + 1024);
    std::size_t from = 0;
    // A single pass from left to right: inserted values are not scanned again, so a setting that
    // contains "{{" shows up as text and is not expanded.
    for (std::size_t open; (open = text.find("{{", from)) != std::string_view::npos;) {
        const std::size_t close = text.find("}}", open);
        // An opening without its closing braces is no placeholder; the rest of the template is
        // then copied unchanged below.
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(from, open - from));
        const std::string_view name = text.substr(open + 2, close - open - 2);
        // The match is exact, spaces included: "{{ title }}" would look for " title " and throw.
        const auto it = std::find_if(variables.begin(), variables.end(),
                                     [&](const auto& v) { return v.first == name; });
        if (it == variables.end())
            throw std::logic_error("page template names unknown variable " + std::string(name));
        if (name.ends_with("_html"))
            out += it->second;
        else
            appendEscaped(out, it->second);
        from = close + 2;
    }
    out.append(text.substr(from));
    return out;
}

std::string yuan(std::int32_t amount)
{
    const std::string digits = std::to_string(amount);
    std::string out = "¥";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: in 12345 that
        // is at i = 2, with three left, which gives "¥12,345".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Prices a few fixed stones for the home page with the same tables that answer the service's
// requests, so both show the same figures.
std::string samplePrices(const PriceService& service)
{
    struct Sample {
        int hundredths;
        std::string_view color, clarity, cut;
    };
    constexpr Sample kSamples[] = {
        {30, "H", "VS2", "VG"},   {50, "G", "VS1", "EX"},   {70, "G", "VS2", "VG"},
        {100, "F", "VVS2", "EX"}, {150, "E", "VVS1", "EX"},
    };
    const DiamondPrices& prices = service.diamonds();
    std::string out = "<table><tr><th>重量</th><th>颜色</th><th>净度</th><th>切工</th>"
                      "<th>市场参考价</th><th>Gemvalo优惠价</th></tr>";
    for (const Sample& s : kSamples) {
        const auto color = prices.colorIndex(s.color);
        const auto clarity = prices.clarityIndex(s.clarity);
        const auto cut = prices.cutIndex(s.cut);
        // The operator may have removed a grade or lowered the maximum weight; such a row is left
        // out and the page still renders. With a maximum of 1.00 carat, the 150 sample is dropped.
        if (!color || !clarity || !cut || s.hundredths > service.maxWeightHundredths())
            continue;
        const Quote quote = prices.quote(*color, *clarity, *cut, s.hundredths);
        out += "<tr><td class=\"num\">" + caratText(s.hundredths) + " 克拉</td><td>" +
               escaped(s.color) + "</td><td>" + escaped(s.clarity) + "</td><td>" + escaped(s.cut) +
               "</td><td class=\"num\">" + yuan(quote.market) + "</td><td class=\"num\">" +
               yuan(quote.own) + "</td></tr>";
    }
    out += "</table>";
    return out;
}

// The content must be finished HTML: it goes in unescaped, and placeholders still in it would not
// be replaced. The title and the footnote are escaped.
std::string inLayout(const PriceService& service, std::string_view title, std::string content)
{
    return fill(pageTemplate("layout.html"), {{"title", std::string(title)},
                                              {"content_html", std::move(content)},
                                              {"footnote", service.text("getBTGBWZ")}});
}

} // namespace

std::span<const std::string_view> pagePaths()
{
    return kPagePaths;
}

std::optional<std::string> renderPage(std::string_view path, const PriceService& service)
{
    const auto page =
        std::find_if(kPages.begin(), kPages.end(), [&](const Page& p) { return p.path == path; });
    if (page == kPages.end())
        return std::nullopt;
    Variables variables{
        {"broadcast", service.text("getGBWZ")},
        {"footnote", service.text("getBTGBWZ")},
        {"max_weight", caratText(service.maxWeightHundredths())},
    };
    // Priced for the home page only. Another template that names samples_html would make fill()
    // throw, since the variable does not exist there.
    if (page->templateName == "home.html")
        variables.emplace_back("samples_html", samplePrices(service));
    return inLayout(service, page->title, fill(pageTemplate(page->templateName), variables));
}

std::string notFoundPage(const PriceService& service)
{
    // The template's text goes straight into the layout without a fill() of its own, so it cannot
    // use placeholders.
    return inLayout(service, "页面不存在", std::string(pageTemplate("notfound.html")));
}

std::string servicePage(const PriceService& service, std::string_view endpoint,
                        std::string_view serviceNamespace)
{
    std::string operations = "<table><tr><th>操作</th><th>参数</th><th>结果类型</th></tr>";
    for (const Operation& op : serviceOperations()) {
        std::string parameters;
        for (const Parameter& p : op.parameters)
            parameters += (parameters.empty() ? "" : ", ") + std::string(p.name) + ": " +
                          std::string(xsTypeName(p.type));
        // The table is inserted as ready HTML, so each text is escaped here, while the endpoint
        // and the namespace below are left to fill().
        operations += "<tr><td>" + escaped(op.name) + "</td><td>" + escaped(parameters) +
                      "</td><td>" + escaped(xsTypeName(op.result)) + "</td></tr>";
    }
    operations += "</table>";
    return inLayout(
        service, "报价服务",
        fill(pageTemplate("service.html"), {{"endpoint", std::string(endpoint)},
                                            {"wsdl", std::string(endpoint) + "?WSDL"},
                                            {"namespace", std::string(serviceNamespace)},
                                            {"operations_html", std::move(operations)}}));
}

} // namespace gemvalo::server
