-- wrk script: posts one getQuenlorDiamondPrice request over and over on kept-alive
-- connections, and prints calls per second, the 99th percentile latency, the errors and the
-- median latency at the end.
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml"
wrk.headers["SOAPAction"] = (os.getenv("GEMVALO_NS") or "http://gemvalo.example/") .. "getQuenlorDiamondPrice"
wrk.body = '<?xml version="1.0"?>'
  .. '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
  .. 'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
  .. 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
  .. '<SOAP-ENV:Body><getQuenlorDiamondPrice xmlns="' .. (os.getenv("GEMVALO_NS") or "http://gemvalo.example/") .. '">'
  .. '<colorName>G</colorName><clarityName>VS1</clarityName><cutName>EX</cutName>'
  .. '<weight>1</weight></getQuenlorDiamondPrice></SOAP-ENV:Body></SOAP-ENV:Envelope>'

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local failed = summary.errors.status + summary.errors.connect + summary.errors.read
    + summary.errors.write + summary.errors.timeout
  io.write(string.format("RESULT %.0f %.0f %d %.0f\n", summary.requests / seconds,
    latency:percentile(99), failed, latency:percentile(50)))
end
