SELECT
    L.numero, L.nome, L.enderes, L.numres, L.bairro, L.cidade, L.uf, L.cgc, L.cep,
    L.rsocial, L.fone1
FROM
    CADLOJ L
WHERE
    L.numero = :LOJA