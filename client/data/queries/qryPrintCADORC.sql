SELECT
    CADORC.*,
    C.*,
    V.nome AS VENDEDORA
FROM
    CADORC
    INNER JOIN CADCLI C ON CADORC.cliente = C.numero
    INNER JOIN CADVEN V ON CADORC.vend = V.numero
WHERE
    cadorc.loja = :LOJA
    and
    cadorc.id = :ORCAMENTO