/*
 * Writes the whole description into one string from top to bottom: schema, messages, port type,
 * binding, service. The sections are joined by name alone. For an operation X the schema defines X
 * and XResponse, the messages XSoapIn and XSoapOut point to those elements, the port type points
 * to the messages, the binding to the port type and the service to the binding. A name changed in
 * one section has to change in those that refer to it. The namespace and the location are escaped;
 * operation and parameter names go in as they are, so they must be plain XML names.
 */
#include "server/soap/Wsdl.h"

#include "server/soap/XmlText.h"
#include "service/contract/Operations.h"

namespace gemvalo::server {
namespace {

// One element of a wrapper's sequence. Strings and lists may be absent, as .NET-style
// services declare them; numbers are always there.
void appendPart(std::string& out, std::string_view name, XsType type)
{
    const bool mayBeAbsent = type == XsType::String || type == XsType::StringArray;
    out += R"(<s:element minOccurs=")";
    out += mayBeAbsent ? "0" : "1";
    out += R"(" maxOccurs="1" name=")";
    out += name;
    out += R"(" type=")";
    // A list type belongs to this document's own namespace, the other types to XML Schema's.
    out += type == XsType::StringArray ? "tns:" : "s:";
    out += xsTypeName(type);
    out += R"("/>)";
}

} // namespace

std::string buildWsdl(std::string_view serviceNamespace, std::string_view location)
{
    // Escaped once here because every use below stands inside a quoted attribute.
    const std::string ns = escaped(serviceNamespace);
    const auto operations = serviceOperations();
    std::string out;
    out.reserve(40000);
    out += R"(<?xml version="1.0" encoding="utf-8"?>)"
           "\n"
           R"(<wsdl:definitions xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" )"
           R"(xmlns:s="http://www.w3.org/2001/XMLSchema" )"
           R"(xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:tns=")" +
           ns + R"(" targetNamespace=")" + ns + "\">\n";

    out +=
        R"(<wsdl:types><s:schema elementFormDefault="qualified" targetNamespace=")" + ns + "\">\n";
    for (const Operation& op : operations) {
        out += R"(<s:element name=")";
        out += op.name;
        out += R"("><s:complexType><s:sequence>)";
        for (const Parameter& parameter : op.parameters)
            appendPart(out, parameter.name, parameter.type);
        out += "</s:sequence></s:complexType></s:element>\n";
        out += R"(<s:element name=")";
        out += op.name;
        out += R"(Response"><s:complexType><s:sequence>)";
        // The joined name is a temporary that lives until the call returns, which is enough
        // because appendPart copies it into out.
        appendPart(out, std::string(op.name) + "Result", op.result);
        out += "</s:sequence></s:complexType></s:element>\n";
    }
    // List parts refer to their type with the tns: prefix, so the schema has to define it itself;
    // the s: types are built in.
    out += R"(<s:complexType name="ArrayOfString"><s:sequence>)"
           R"(<s:element minOccurs="0" maxOccurs="unbounded" name="string" nillable="true" )"
           R"(type="s:string"/></s:sequence></s:complexType>)"
           "\n</s:schema></wsdl:types>\n";

    for (const Operation& op : operations) {
        for (const std::string_view direction : {"In", "Out"}) {
            out += R"(<wsdl:message name=")";
            out += op.name;
            out += "Soap";
            out += direction;
            out += R"("><wsdl:part name="parameters" element="tns:)";
            out += op.name;
            // The request element bears the bare operation name, so only the Out message adds the
            // suffix.
            if (direction == "Out")
                out += "Response";
            out += "\"/></wsdl:message>\n";
        }
    }

    out += R"(<wsdl:portType name=")";
    out += kPortTypeName;
    out += "\">\n";
    for (const Operation& op : operations) {
        out += R"(<wsdl:operation name=")";
        out += op.name;
        out += R"("><wsdl:input message="tns:)";
        out += op.name;
        out += R"(SoapIn"/><wsdl:output message="tns:)";
        out += op.name;
        out += "SoapOut\"/></wsdl:operation>\n";
    }
    out += "</wsdl:portType>\n";

    out += R"(<wsdl:binding name=")";
    out += kPortTypeName;
    out += R"(" type="tns:)";
    out += kPortTypeName;
    out += R"("><soap:binding transport="http://schemas.xmlsoap.org/soap/http"/>)"
           "\n";
    for (const Operation& op : operations) {
        out += R"(<wsdl:operation name=")";
        out += op.name;
        out += R"("><soap:operation soapAction=")";
        // Nothing is put between the two: "urn:a/" and an operation X give "urn:a/X", so the
        // namespace has to bring its own separator.
        out += ns;
        out += op.name;
        out += R"(" style="document"/>)"
               R"(<wsdl:input><soap:body use="literal"/></wsdl:input>)"
               R"(<wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>)"
               "\n";
    }
    out += "</wsdl:binding>\n";

    out += R"(<wsdl:service name=")";
    out += kServiceName;
    out += R"("><wsdl:port name=")";
    out += kPortTypeName;
    out += R"(" binding="tns:)";
    out += kPortTypeName;
    out += R"("><soap:address location=")";
    appendEscaped(out, location);
    out += "\"/></wsdl:port></wsdl:service>\n</wsdl:definitions>\n";
    return out;
}

} // namespace gemvalo::server
