# shellcheck shell=bash
# The quote's saved files read back with this machine's poppler and zbar tools; sourced by the
# window's end-to-end test and by the Windows quote test, each of which defines fail.

# quote_files_read PDF PNG WORK: every font of the PDF is embedded (and there is one), its page
# (rasterised into the folder WORK) and the picture carry the same QR code, and the page's text
# holds every line of it. Sets quote_qr to the QR code's text.
quote_files_read() {
  local pdf=$1 png=$2 work=$3 fonts qr_png page_text line
  fonts=$(pdffonts "$pdf") || fail "pdffonts cannot read $pdf"
  tail -n +3 <<<"$fonts" | awk '$(NF-4) != "yes" { bad = 1 } END { exit bad || NR == 0 }' ||
    fail "a font of the quote is not embedded, or it has none: $fonts"
  pdftoppm -png -r 150 -singlefile "$pdf" "$work/quote-page" || fail "pdftoppm cannot draw $pdf"
  quote_qr=$(zbarimg --quiet "$work/quote-page.png") || fail "no QR code on the quote's page"
  qr_png=$(zbarimg --quiet "$png") || fail "no QR code in the quote's picture"
  [ "$quote_qr" = "$qr_png" ] || fail "the picture's QR code differs from the PDF's: $qr_png"
  quote_qr=${quote_qr#QR-Code:}
  page_text=$(pdftotext -layout "$pdf" - | tr -d ' \n')
  while IFS= read -r line; do
    [[ "$page_text" == *"${line// /}"* ]] || fail "the quote's page lacks its QR code's line '$line'"
  done <<<"$quote_qr"
}
