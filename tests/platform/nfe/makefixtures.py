#!/usr/bin/env python3
"""Writes the NF-e fixtures of the tests (run once; the output is committed)."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def dv(key43):
    # mod 11 over the character values (digits and, in the new CNPJ, letters: ASCII - 48)
    total, weight = 0, 2
    for ch in reversed(key43):
        total += (ord(ch) - 48) * weight
        weight = 2 if weight == 9 else weight + 1
    rest = total % 11
    return "0" if rest < 2 else str(11 - rest)


def key(cnpj, number, code):
    k = "31" + "2611" + cnpj + "55" + "001" + "%09d" % number + "1" + code
    return k + dv(k)


def items(count, describe=None):
    out = []
    for i in range(1, count + 1):
        q = 1 + i % 4
        unit = 10 + i * 1.25
        code, text, extra = describe(i) if describe else (f"REF{i:04d}", f"CAMISA ALGODAO MODELO {i:03d} TAM M", "")
        extra = f"<infAdProd>{extra}</infAdProd>" if extra else ""
        out.append(f"""<det nItem="{i}"><prod><cProd>{code}</cProd><cEAN>SEM GTIN</cEAN><xProd>{text}</xProd><NCM>61051000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>{q}.0000</qCom><vUnCom>{unit:.10f}</vUnCom><vProd>{q * unit:.2f}</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>{q}.0000</qTrib><vUnTrib>{unit:.10f}</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>{q * unit:.2f}</vBC><pICMS>18.00</pICMS><vICMS>{q * unit * 0.18:.2f}</vICMS></ICMS00></ICMS><PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto>{extra}</det>""")
    total = sum((1 + i % 4) * (10 + i * 1.25) for i in range(1, count + 1))
    return "".join(out), total


def nfe(k, number, cnpj, recipient, count, dups=True, describe=None,
        info="PEDIDO 01-000123. DOCUMENTO EMITIDO POR ME OU EPP."):
    dets, total = items(count, describe)
    icms = sum(round((1 + i % 4) * (10 + i * 1.25) * 0.18, 2) for i in range(1, count + 1))
    cobr = ""
    if dups:
        half = round(total / 2, 2)
        cobr = f"""<cobr><fat><nFat>{number}</nFat><vOrig>{total:.2f}</vOrig><vDesc>0.00</vDesc><vLiq>{total:.2f}</vLiq></fat><dup><nDup>001</nDup><dVenc>2026-12-10</dVenc><vDup>{half:.2f}</vDup></dup><dup><nDup>002</nDup><dVenc>2027-01-10</dVenc><vDup>{total - half:.2f}</vDup></dup></cobr>"""
    return f"""<NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe Id="NFe{k}" versao="4.00"><ide><cUF>31</cUF><cNF>{k[35:43]}</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod><serie>1</serie><nNF>{number}</nNF><dhEmi>2026-11-10T10:15:00-03:00</dhEmi><dhSaiEnt>2026-11-10T11:00:00-03:00</dhSaiEnt><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3106200</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>{k[43]}</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi><verProc>1.0</verProc></ide><emit><CNPJ>{cnpj}</CNPJ><xNome>CONFECCOES BEIRA RIO LTDA</xNome><xFant>BEIRA RIO</xFant><enderEmit><xLgr>RUA DAS COSTUREIRAS</xLgr><nro>120</nro><xBairro>CENTRO</xBairro><cMun>3106200</cMun><xMun>BELO HORIZONTE</xMun><UF>MG</UF><CEP>30110000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais><fone>3132221100</fone></enderEmit><IE>0011223340099</IE><CRT>3</CRT></emit><dest><CPF>12345678909</CPF><xNome>{recipient}</xNome><enderDest><xLgr>AVENIDA DO CONTORNO</xLgr><nro>4500</nro><xCpl>APTO 301</xCpl><xBairro>FUNCIONARIOS</xBairro><cMun>3106200</cMun><xMun>BELO HORIZONTE</xMun><UF>MG</UF><CEP>30110090</CEP><cPais>1058</cPais><xPais>BRASIL</xPais><fone>31988887777</fone></enderDest><indIEDest>9</indIEDest></dest>{dets}<total><ICMSTot><vBC>{total:.2f}</vBC><vICMS>{icms:.2f}</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>{total:.2f}</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>{total:.2f}</vNF><vTotTrib>{total * 0.3:.2f}</vTotTrib></ICMSTot></total><transp><modFrete>0</modFrete><transporta><CNPJ>98765432000198</CNPJ><xNome>TRANSPORTES SERRA AZUL LTDA</xNome><IE>0019988770011</IE><xEnder>RODOVIA BR 040 KM 5</xEnder><xMun>CONTAGEM</xMun><UF>MG</UF></transporta><vol><qVol>2</qVol><esp>CAIXA</esp><marca>BEIRA RIO</marca><pesoL>3.500</pesoL><pesoB>4.000</pesoB></vol></transp>{cobr}<pag><detPag><tPag>15</tPag><vPag>{total:.2f}</vPag></detPag></pag><infAdic><infCpl>{info}</infCpl></infAdic></infNFe></NFe>"""


def proc(k, body, status="100", reason="Autorizado o uso da NF-e"):
    return f"""<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">{body}<protNFe versao="4.00"><infProt><tpAmb>1</tpAmb><verAplic>MG-4.00</verAplic><chNFe>{k}</chNFe><dhRecbto>2026-11-10T10:16:02-03:00</dhRecbto><nProt>131260000123456</nProt><digVal>abc=</digVal><cStat>{status}</cStat><xMotivo>{reason}</xMotivo></infProt></protNFe></nfeProc>"""


def write(name, text, encoding="utf-8"):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(text.encode(encoding))


os.makedirs(HERE, exist_ok=True)
DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'
CNPJ = "12345678000195"
K1 = key(CNPJ, 1234, "12345678")
one = nfe(K1, 1234, CNPJ, "MARIA JOSÉ DA CONCEIÇÃO", 3)
write("processada.xml", DECL + proc(K1, one) + "\n")
write("sem-protocolo.xml", DECL + one + "\n")
# The second note's issuer has a CNPJ with letters.
CNPJ2 = "12ABC34501DE35"
K2 = key(CNPJ2, 1235, "87654321")
two = nfe(K2, 1235, CNPJ2, "JOAO PEREIRA LIMA", 2, dups=False)
write("duas-notas.xml", DECL + "<lote>" + proc(K1, one) + proc(K2, two) + "</lote>\n")
K3 = key(CNPJ, 1236, "11223344")
write("muitos-itens.xml", DECL + proc(K3, nfe(K3, 1236, CNPJ, "LOJA DE ROUPAS BOA VISTA LTDA", 70)) + "\n")


# Long descriptions and codes as real notes carry them, some items with additional information.
WORDS = ["FRIGIDEIRA RETA ALTA 20 SEM TPA - CEREJA", "JAQUETA CORTA VENTO IMPERMEAVEL COM CAPUZ",
         "CONJUNTO MOLETOM FLANELADO INFANTIL ESTAMPADO", "VESTIDO LONGO VISCOSE ESTAMPA FLORAL ALCA FINA",
         "CALCA JEANS SKINNY CINTURA ALTA LAVAGEM ESCURA"]


def longItem(i):
    text = f"{WORDS[i % len(WORDS)]} TAMANHO {['PP', 'P', 'M', 'G', 'GG'][i % 5]} COR {i:02d} LINHA OUTONO INVERNO"
    extra = f"LOTE {i:04d} FABRICADO EM 11/2026 - PRODUTO SUJEITO A TROCA EM ATE 30 DIAS" if i % 3 == 0 else ""
    if i % 7 == 0:
        extra = (f"PEDIDO DO CLIENTE 4500{i:04d} ITEM {i} - ENTREGA PROGRAMADA CONFORME CONTRATO DE FORNECIMENTO "
                 "ANUAL - MERCADORIA CONFERIDA NO ATO DA SEPARACAO - EMBALAGEM INDIVIDUAL COM ETIQUETA DE "
                 "COMPOSICAO E INSTRUCOES DE LAVAGEM")
    return f"HC1420FR0293{i:02d}", text, extra


K4 = key(CNPJ, 1237, "55667788")
write("descricoes-longas.xml", DECL + proc(K4, nfe(K4, 1237, CNPJ, "LOJA DE ROUPAS BOA VISTA LTDA", 40, describe=longItem)) + "\n")


def cancellation(k, status="135"):
    return f"""<procEventoNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.00"><evento versao="1.00"><infEvento Id="ID110111{k}01"><cOrgao>31</cOrgao><tpAmb>1</tpAmb><CNPJ>{CNPJ}</CNPJ><chNFe>{k}</chNFe><dhEvento>2026-11-11T09:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao="1.00"><descEvento>Cancelamento</descEvento><nProt>131260000123456</nProt><xJust>Pedido desfeito pelo cliente antes da entrega</xJust></detEvento></infEvento></evento><retEvento versao="1.00"><infEvento><tpAmb>1</tpAmb><verAplic>MG-4.00</verAplic><cOrgao>31</cOrgao><cStat>{status}</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>{k}</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>2026-11-11T09:00:05-03:00</dhRegEvento><nProt>131260000999888</nProt></infEvento></retEvento></procEventoNFe>"""


write("cancelada.xml", DECL + "<nfeProcEvento>" + proc(K1, one) + cancellation(K1) + "</nfeProcEvento>\n")
# The event was refused (cStat 573: duplicated): the note stands.
write("cancelamento-recusado.xml", DECL + "<nfeProcEvento>" + proc(K1, one) + cancellation(K1, "573") + "</nfeProcEvento>\n")
# Issued on security paper while the authority could not be reached, authorised later.
K5 = key(CNPJ, 1238, "99887766")[:34] + "5" + key(CNPJ, 1238, "99887766")[35:43]
K5 = K5 + dv(K5)
fsda = nfe(K5, 1238, CNPJ, "MARIA JOSÉ DA CONCEIÇÃO", 3).replace("<tpEmis>1</tpEmis>", "<tpEmis>5</tpEmis>").replace(
    "</verProc>", "</verProc><dhCont>2026-11-10T09:30:00-03:00</dhCont><xJust>Sem acesso a internet na loja desde as "
    "9h por falha da operadora</xJust>")
write("contingencia.xml", DECL + proc(K5, fsda) + "\n")
# The authority denied its use: the recipient's registration is irregular.
K6 = key(CNPJ, 1239, "24681357")
write("denegada.xml", DECL + proc(K6, nfe(K6, 1239, CNPJ, "MARIA JOSÉ DA CONCEIÇÃO", 3), "302",
                                  "Uso Denegado: Irregularidade fiscal do destinatário") + "\n")
# Three sheets and a registered cancellation.
write("cancelada-varias-folhas.xml", DECL + "<nfeProcEvento>" + proc(K3, nfe(K3, 1236, CNPJ, "LOJA DE ROUPAS BOA VISTA LTDA", 70))
      + cancellation(K3) + "</nfeProcEvento>\n")


# Complementary information as long as the layout allows (5,000 characters), numbered so that
# a word lost or repeated shows.
def longInfo(size=5000):
    parts, i = ["PEDIDO 01-000123. DOCUMENTO EMITIDO POR ME OU EPP."], 1
    while len(" ".join(parts)) < size:
        parts.append(f"OBSERVAÇÃO {i:03d}: ENTREGA PARCIAL {i} CONFORME PEDIDO DO CLIENTE 4500{i:04d}, CONFERIR "
                     f"VOLUMES E LACRES NO RECEBIMENTO; TROCAS SOMENTE COM ETIQUETA E NOTA.")
        i += 1
    text = " ".join(parts)[:size]
    return text if not text.endswith(" ") else text[:-1] + "."


K7 = key(CNPJ, 1240, "13572468")
write("informacoes-longas.xml", DECL + proc(K7, nfe(K7, 1240, CNPJ, "MARIA JOSÉ DA CONCEIÇÃO", 3, info=longInfo())) + "\n")
write("danificada.xml", (DECL + proc(K1, one))[:900] + "\n")
write("texto.xml", "Este arquivo nao e um XML de nota fiscal.\n")
print(K1, K2, K3)
