SELECT
    O.loja,
    O.id,
    O.qz_xml,
    O.qz_chave_nfe
FROM
    CADORC O
WHERE
    O.loja = :LOJA
    AND
    O.id = :ID