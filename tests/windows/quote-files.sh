#!/usr/bin/env bash
# The quote saved under Wine, read back on this machine: the window test that saves it through
# the file dialog keeps its PDF and picture (GEMVALO_QUOTE_FILES), then poppler's and zbar's
# tools find in them the scripted service's stone and figures and the day it was saved, every
# font embedded, and one QR code of the quote in both.
#
# usage: quote-files.sh GEMVALO_WINE TEST_UI_EXE
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
wrapper=$1
tests=$2

fail() {
  echo "FAIL: $*"
  exit 1
}
# shellcheck source=../e2e/quote-files.sh
source "$(dirname "$0")/../e2e/quote-files.sh"
for tool in pdffonts pdftoppm pdftotext zbarimg; do
  command -v "$tool" >/dev/null || fail "missing tool: $tool (scripts/install-deps.sh)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
day_before=$(date +%Y-%m-%d)
# The Wine prefix sees this machine's root as drive Z:.
GEMVALO_QUOTE_FILES="Z:$work" QT_QPA_PLATFORM=offscreen "$wrapper" "$tests" \
  --gtest_filter=Quote.PreviewSavesTheBoxesFiguresAsPdfAndPictureInEitherLayout ||
  fail "the window test that saves the quote failed"
day_after=$(date +%Y-%m-%d)
for file in quote.pdf quote.png; do
  [ -s "$work/$file" ] || fail "the window test kept no $file"
done

quote_files_read "$work/quote.pdf" "$work/quote.png" "$work"
# F, SI2, P at 0.30 carats; the scripted service's 10000 and 8000.
expected="钻石报价单 珍维珑钻石
颜色 F
净度 SI2
切工 P
重量 0.30 克拉
钻石市场价 ¥10000
珍维珑建议价 ¥8000
为您节省 ¥2000"
[ "${quote_qr%$'\n'*}" = "$expected" ] || fail "the quote's QR code is not the stone's quote: $quote_qr"
issued=${quote_qr##*$'\n'}
[[ "$issued" =~ ^($day_before|$day_after)\ [0-2][0-9]:[0-5][0-9]$ ]] ||
  fail "the quote's QR code ends with '$issued', not the day it was saved"
echo "the quote saved under Wine reads back: ${quote_qr//$'\n'/ | }"
